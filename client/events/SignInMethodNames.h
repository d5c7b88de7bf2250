// The two sign-in methods a peer may offer by name. The sign-in payloads, the
// negotiator and the connection's failure report all read them from here.
#pragma once

#include <string_view>

namespace korvi::sign_in_method {

// Answered through the security object, with the offer's envelope list.
constexpr std::string_view kNegotiate = "Negotiate";
// Open to the special user only; anyone else is refused with 0xC004C066.
constexpr std::string_view kDirect = "Direct";

}  // namespace korvi::sign_in_method
