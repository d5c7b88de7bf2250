/*
 * Checks that a method name is present before comparing it, since reading an empty optional is
 * undefined.
 */
#include "client/events/ConnectionEventArgs.h"

#include "client/events/SignInMethodNames.h"

namespace korvi {

bool ConnectionEventArgs::IsDirectSignIn() const {
  return Text.has_value() && !Text->empty() && *Text == sign_in_method::kDirect;
}

}  // namespace korvi
