// The client's own texts as the test host receives them: those of its
// opening (leading text, name, trailing text) and every pending text it
// hands over once the connection runs. The program prints each as one line,
// its prefix here and then the text, so that a test of the real programs can
// read what reached the host.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvi::testing {

enum class ClientTextKind { Leading = 0, Name = 1, Trailing = 2, Pending = 3 };

struct ReceivedClientTexts {
  std::optional<std::string> leading;
  std::optional<std::string> name;
  std::optional<std::string> trailing;
  std::vector<std::string> pending;
};

// A client may hand over pending texts without end; the host keeps this many.
inline constexpr std::size_t kMaxKeptPendingTexts = 256;

// The program's line for each kind: this prefix, then the text with its
// control characters escaped (EscapeControlCharacters), so that what a client
// sends can never start a line of its own or pass for one of the host's.
inline constexpr std::array<std::string_view, 4> kClientTextLinePrefixes = {
    "client leading text ", "client name ", "client trailing text ", "client pending text "};

constexpr std::string_view ClientTextLinePrefix(ClientTextKind kind) {
  return kClientTextLinePrefixes[static_cast<std::size_t>(kind)];
}

}  // namespace korvi::testing
