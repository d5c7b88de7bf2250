// A launch link as it may be logged: the values of its secret parameters
// (the password and the launch text) are replaced, whatever their letter case
// or escapes; so is the user part ("user:password@") of the link's own
// address and of any address a parameter carries (a web console's URL), as
// written or under layers of escapes. Everything else is kept so the line
// still says what was opened.
#pragma once

#include <string>
#include <string_view>

namespace korvi {

// What a removed value shows as.
constexpr std::string_view kRedactedValue = "(removed)";
// Escape layers looked through for a user part: a link may escape a URL more
// than once to slip it past a reader that decodes only once.
constexpr int kMaxEscapeLayers = 4;

std::string RedactLaunchUrl(std::string_view url);

}  // namespace korvi
