// The app's web sign-in page: the web-console view over the gateway's sign-in
// page, capturing the sign-in cookie at the completion address, presented
// modally over the screen's navigation.
#pragma once

#include "app/frontend/remotescreen/RemoteControlScreen.h"

namespace korvi {

WebSignInPresenter DefaultWebSignInPresenter();

}  // namespace korvi
