/*
 * Reads and formats peer addresses, alone or with their transport kind. Parse is lenient and turns
 * an unreadable port into 0, which ToString in turn leaves out, so "host|0" comes back as "host".
 */
#include "client/sessions/EndpointAddress.h"

#include <fmt/format.h>

#include <optional>

#include "transports/registry/SchemeNames.h"
#include "client/sessions/SessionChoices.h"
#include "foundation/text/InvariantNumbers.h"

namespace korvi {
namespace {

constexpr char kPortSeparator = '|';

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The port part as an unsigned 16-bit decimal: spaces around it and a leading
// '+' are accepted; anything else (empty, a sign '-', letters, above 65535) is none.
std::optional<int32_t> ReadPort(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  // One sign only, directly before the digits: " +80 " gives 80, "+ 80" gives none.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  int32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Checked at each digit, so the value never passes 655359 and a long digit string cannot
    // overflow.
    if (value > 65535) return std::nullopt;
  }
  return value;
}

}  // namespace

// Stricter than Parse: a port text that is no number is an error here, not 0.
EndpointAddress::EndpointAddress(std::string host, std::string_view portText)
    : host_(std::move(host)), port_(ParseInt32(portText, "port")) {}

EndpointAddress EndpointAddress::Parse(std::string_view text) {
  const std::size_t bar = text.find(kPortSeparator);
  if (bar == std::string_view::npos) return EndpointAddress(std::string(text), 0);
  std::string_view rest = text.substr(bar + 1);
  const std::size_t next = rest.find(kPortSeparator);
  // For "h|80|x" the rest is "80|x", cut here to "80".
  if (next != std::string_view::npos) rest = rest.substr(0, next);
  return EndpointAddress(std::string(text.substr(0, bar)), ReadPort(rest).value_or(0));
}

std::string EndpointAddress::ToString() const {
  if (port_ == 0) return host_;
  return fmt::format(fmt::runtime(session_choice::kEndpointFormat), host_, port_);
}

std::string EndpointDescriptor::KindName() const {
  const auto kind = static_cast<int32_t>(kind_);
  // The range is checked before the cast value is used to look up a name.
  if (kind >= 0 && kind < static_cast<int32_t>(SchemeNames::Names().size())) return SchemeNames::NameOf(kind);
  // Reached only for a kind outside the names table; any other such kind is shown as its number.
  if (kind_ == TransportKind::Kind5) return std::string(scheme_name::kLocal);
  return std::to_string(kind);
}

std::string EndpointDescriptor::ToString() const {
  // The address text may hold a bar of its own, so Parse does not undo this form: it would take
  // the kind name for the host.
  return fmt::format(fmt::runtime(session_choice::kEndpointFormat), KindName(), address_.ToString());
}

}  // namespace korvi
