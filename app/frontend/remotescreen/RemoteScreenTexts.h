// Every text, code and limit of the remote-control screen and its toolbar
// that is ours to choose, in one table. Tests and the app read the same one.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/ui/Geometry.h"

namespace korvi::remote_screen_text {

// The screen's interface file (the same on phones and tablets).
constexpr std::string_view kInterfaceName = "RemoteControlScreen";

// The user name sent with a launch text, which travels as the password.
constexpr std::string_view kLaunchTextUserName = "$launch";
// The client name when the platform facts give none.
constexpr std::string_view kDefaultClientName = "Korvi";
// The client information value handed to every session.
constexpr std::string_view kClientInfo = "Korvi front end";

// Busy overlay texts.
constexpr std::string_view kConnecting = "Connecting...";
constexpr std::string_view kDisconnecting = "Disconnecting...";
// While a seek lands (playback state 4), and once the recording has played to its end.
constexpr std::string_view kSeeking = "Seeking...";
constexpr std::string_view kPlaybackEnded = "End of the recording";
constexpr std::string_view kClosedForBackground = "Paused while in the background";

// The status line over the remote screen while input is off (the view only
// shows): the hint names the toolbar's control button, shown when the user
// may take control.
constexpr std::string_view kInputOffStatus = "View only: input is off";
constexpr std::string_view kInputOffHint = "View only: input is off. Press \"Control\" to take control.";
// The host named another viewer as the holder of its input.
constexpr std::string_view kInputHeldElsewhere = "View only: another viewer has control of the host's input.";
// Its height along the top of the screen.
constexpr double kInputStatusHeight = 24;

// Alerts. Formats are filled with fmt's positional arguments; text from a host
// or a failure is only ever an argument, never the format.
constexpr std::string_view kCredentialTitle = "Sign in";
constexpr std::string_view kCredentialOk = "Sign in";
// The prompt again after the host refused the sign-in: {0}: the host's name.
constexpr std::string_view kCredentialRefusedFormat = "{0}\nThe user name or password was not accepted.";
constexpr std::string_view kCancel = "Cancel";
constexpr std::string_view kOk = "OK";
constexpr std::string_view kErrorTitle = "Error";
// {0}: the result code's text, {1}: the code.
constexpr std::string_view kResultCodeErrorFormat = "{0} (0x{1:08X})";
constexpr std::string_view kErrorPrefix = "The connection failed: ";
// The host ended the session in order: an ordinary end, not a failure.
constexpr std::string_view kSessionEndedTitle = "Session ended";
constexpr std::string_view kHostEndedMessage = "The host ended the session.";
constexpr std::string_view kHostNoticeTitle = "Host notice";
// The host notice's single button: kDismissNotice normally, kDisconnectNotice
// when the host has also locked its input (Flag2).
constexpr std::string_view kDismissNotice = "Continue";
constexpr std::string_view kDisconnectNotice = "Disconnect";
constexpr std::string_view kCertificateTitle = "Untrusted certificate";
constexpr std::string_view kCertificateMessage =
    "The server's certificate could not be verified. Connect anyway and trust this certificate for this screen?";
constexpr std::string_view kCertificateAccept = "Trust";
constexpr std::string_view kHostMessageTitle = "Message from the host";
// {0}: kHostMessageUrgent or kHostMessageNormal, {1}: the message's value.
constexpr std::string_view kHostMessageFormat = "{0}: {1}";
constexpr std::string_view kHostMessageUrgent = "Urgent";
constexpr std::string_view kHostMessageNormal = "Note";
// The Warning handler's special case: {0}: kWarningAppText, {1}: the error's text.
constexpr std::string_view kWarningFormat = "{0}: {1}";
constexpr std::string_view kWarningAppText = "Korvi";
constexpr std::string_view kWebSignInRefused =
    "The gateway asked for a sign-in page that is not on the gateway itself: {0}";

// Web sign-in: the parameter keys of the sign-in failure's detail, and the
// version text given to the sign-in page's controller.
constexpr std::string_view kWebSignInPageKey = "SignInPage";
constexpr std::string_view kWebSignInCompletionKey = "CompletionAddress";
constexpr std::string_view kWebSignInCookieKey = "CookieName";
constexpr std::string_view kWebSignInVersion = "1";

// The platform background task that covers closing the session.
constexpr std::string_view kBackgroundTaskName = "Korvi session close";

// Playback speeds by the speed control's index; other indexes do nothing.
constexpr double kPlaybackSpeeds[] = {1.0, 2.0, 4.0};

// Toolbar titles (the headless layer has no images).
constexpr std::string_view kBackTitle = "Back";
constexpr std::string_view kDisconnectTitle = "Disconnect";
constexpr std::string_view kKeyboardTitle = "Keyboard";
constexpr std::string_view kInputControlTitle = "Control";
constexpr std::string_view kPointerModeTitle = "Pointer";
constexpr std::string_view kHelpTitle = "Help";
constexpr std::string_view kVisualEffectsTitle = "Effects";
constexpr std::string_view kSuppressInputTitle = "Lock input";
constexpr std::string_view kBlankScreenTitle = "Blank";
constexpr std::string_view kMinimizeTitle = "Hide";
constexpr std::string_view kRestoreTitle = "Toolbar";
constexpr std::string_view kSystemKeyboardSegment = "ABC";
constexpr std::string_view kFunctionKeysSegment = "Fn";
constexpr std::string_view kNavigationKeysSegment = "Nav";

// The three on-screen keyboards' layouts (resources of the app bundle). The
// first and third have an alternative chosen by the host object's flag.
constexpr std::string_view kAccessoryLayout = "FunctionKeys";
constexpr std::string_view kAccessoryLayoutAlt = "FunctionKeys";
constexpr std::string_view kSecondLayout = "NavigationKeys";
constexpr std::string_view kThirdLayout = "FunctionKeys";
constexpr std::string_view kThirdLayoutAlt = "FunctionKeys";

// The help screen's presentation setting.
constexpr int32_t kHelpPresentation = 2;

// The toolbar's two tints.
inline ui::Color ActiveTint() { return ui::Color::Rgb255(255, 149, 0); }
inline ui::Color NormalTint() { return ui::Color::Rgb255(5, 62, 255); }
// The restore button: its size and its margin to the view's right and bottom edges.
constexpr double kRestoreButtonSize = 44;
constexpr double kRestoreButtonMargin = 10;
// The keyboard's scroll target: a 1 x 1 rectangle at this fraction of the content's height.
constexpr double kKeyboardScrollFraction = 0.75;

}  // namespace korvi::remote_screen_text
