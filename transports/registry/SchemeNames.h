// The scheme names of the transport kinds: what a user or a launch URL writes
// in front of a host, and the kind each one selects.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvi {

class SchemeNames {
 public:
  // Index 0 is a name of its own that selects no transport; 1 to 4 are the
  // scheme names of kinds 1 to 4. Kind 5's name is parsed but not listed.
  static const std::array<std::string, 5>& Names();
  // The kind of a scheme, compared after lower-casing; kinds 1 to 5 are tried
  // in order. OperationException when no kind has that name.
  static int32_t ParseScheme(std::string_view scheme);
  // Names()[index]; std::out_of_range outside 0..4 (kind 5 included).
  static const std::string& NameOf(int32_t index);
};

// The names' letter case: ASCII letters lowered, everything else kept.
std::string ToSchemeCase(std::string_view text);

// Every name is lower case, and no two are alike.
namespace scheme_name {
constexpr std::string_view kNone = "none";      // index 0: no transport kind's name
constexpr std::string_view kWebSocket = "ws";   // kind 1
constexpr std::string_view kSecureWebSocket = "wss";  // kind 2
constexpr std::string_view kTcp = "tcp";        // kind 3
constexpr std::string_view kTls = "tls";        // kind 4
constexpr std::string_view kLocal = "local";    // kind 5
}  // namespace scheme_name

}  // namespace korvi
