// Our own choices for the session's page: icons, names and spacing, read by
// the page and its tests alike.
#pragma once

namespace korvi::gtk::session_choice {

// The playback bar's play and pause buttons show themed icons; their
// accessible names are the bar's own titles for them.
constexpr const char* kPlayIcon = "media-playback-start-symbolic";
constexpr const char* kPauseIcon = "media-playback-pause-symbolic";
// Space around and between the bars' buttons.
constexpr int kBarMargin = 6;
constexpr int kBarSpacing = 6;
// The restore button's distance from the screen's corner.
constexpr int kRestoreMargin = 10;
// The help's window, when the toolbar's Help opens it.
constexpr int kHelpWidth = 560;
constexpr int kHelpHeight = 600;
// While a recording's bar is shown, the page looks at its position this
// often: the clock moves it on its own thread, with no turn of the UI loop.
constexpr unsigned kPlaybackLookMs = 250;
// The web sign-in page a gateway asks for, in a window of its own.
constexpr int kWebSignInWidth = 900;
constexpr int kWebSignInHeight = 700;
// The style class of the panels drawn over the remote screen (the status
// line, the busy panel): the theme's on-screen-display look.
constexpr const char* kOverScreenStyle = "osd";

}  // namespace korvi::gtk::session_choice
