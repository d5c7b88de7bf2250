// A launch link as it may be logged: the values of its secret parameters
// (the password and the launch text) are replaced, whatever their letter case
// or escapes, and everything else is kept so the line still says what was opened.
#pragma once

#include <string>
#include <string_view>

namespace korvi {

// What a removed value shows as.
constexpr std::string_view kRedactedValue = "(removed)";

std::string RedactLaunchUrl(std::string_view url);

}  // namespace korvi
