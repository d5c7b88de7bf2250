// The screen of a host session as the containers show it: a controller to
// push, and, when the screen offers one, a small picture of the remote screen
// for the running list.
#pragma once

#include <memory>
#include <optional>

#include "platform/ui/Image.h"
#include "platform/ui/ViewController.h"

namespace korvi {

class HostSession;

// Offered by screens that can draw a thumbnail of the remote screen.
class ISessionThumbnail {
 public:
  virtual ~ISessionThumbnail() = default;
  // The remote screen scaled to width points; nothing while there is none.
  virtual std::optional<ui::Image> ThumbnailImage(double width) = 0;
};

// The session's screen as a controller. Throws InvalidOperationError when the
// session has no screen and InvalidCastError when the screen is no controller.
std::shared_ptr<ui::ViewController> ScreenController(const HostSession& session);

}  // namespace korvi
