// How the test host answers a viewer that asks for input control, as a host
// does: it grants it and names the viewer as the holder, either by the number
// the host gave the viewer at the opening or by the session identity the
// viewer opened with, or it refuses by naming another viewer. The option text
// of each answer is what korvi-testhost's --input-control takes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace korvi::testing {

enum class InputControlAnswer { Identity, Value, Deny };

struct InputControlAnswerEntry {
  InputControlAnswer answer;
  std::string_view name;  // the option text
};

inline constexpr std::array<InputControlAnswerEntry, 3> kInputControlAnswers{{
    {InputControlAnswer::Identity, "identity"},
    {InputControlAnswer::Value, "value"},
    {InputControlAnswer::Deny, "deny"},
}};

inline std::optional<InputControlAnswer> InputControlAnswerNamed(std::string_view name) {
  for (const auto& entry : kInputControlAnswers)
    if (entry.name == name) return entry.answer;
  return std::nullopt;
}

namespace host_viewers {
// The host numbers its viewers from here on, one number per connection, and
// tells each its number right after its own announcements.
constexpr int64_t kFirstViewerNumber = 100;
// The viewer that holds input control when the host refuses it: one that is
// on no connection of this host.
constexpr int64_t kOtherViewerNumber = 7;
// The holder by value after the viewer gave control back: no one (by
// identity, the empty identity).
constexpr int64_t kNoViewerNumber = 0;
}  // namespace host_viewers

}  // namespace korvi::testing
