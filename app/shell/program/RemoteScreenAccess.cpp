// AccessScreen over the remote-control screen.
#include "app/shell/program/HeadlessScreenAccess.h"

namespace korvi {

// The remote-control screen is not part of this build yet: no screen can be
// watched without a display.
std::optional<HeadlessScreenAccess> AccessScreen(ui::ViewController&) { return std::nullopt; }

}  // namespace korvi
