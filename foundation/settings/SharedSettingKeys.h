// Keys of the settings that several parts of the app read or write: each is
// written here once, so a writer and its readers cannot drift apart.
#pragma once

namespace korvi::setting_key {

// The user agent the app's web views send, stored once at launch.
inline constexpr char kUserAgent[] = "UserAgent";
// The app's short version text in its bundle information.
inline constexpr char kShortVersion[] = "CFBundleShortVersionString";

}  // namespace korvi::setting_key
