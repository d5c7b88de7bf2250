// The platform's host-name syntax check: a DNS name or an IPv4 or IPv6 address.
#pragma once

#include <string_view>

namespace korvi {

bool IsValidHostName(std::string_view text);

}  // namespace korvi
