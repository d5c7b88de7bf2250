/*
 * Reads decimal integers from text without using the process locale. Split() takes off white space
 * and a sign, Magnitude() adds up the digits under a limit, and the public functions choose the
 * limit and apply the sign. Bad form and a value out of range both give nullopt, which ParseInt32
 * turns into an exception.
 */
#include "foundation/text/InvariantNumbers.h"

#include <limits>
#include <string>

#include "foundation/core/KorviError.h"

namespace korvi {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// digits points into the caller's text and is valid only as long as that text is.
struct SignedDigits {
  bool negative = false;
  std::string_view digits;
};

// Splits off white space and one sign; nullopt when what is left is not a
// non-empty run of digits.
std::optional<SignedDigits> Split(std::string_view text) {
  text = TrimWhiteSpace(text);
  SignedDigits out;
  // Only one sign is taken: "+-5" leaves "-5", which then fails the digit check.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    out.negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Reached by an empty text, by white space alone and by a lone sign.
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  out.digits = text;
  return out;
}

// The magnitude of the digits, nullopt when it exceeds limit.
std::optional<uint64_t> Magnitude(std::string_view digits, uint64_t limit) {
  uint64_t value = 0;
  for (char c : digits) {
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, so value never overflows. With limit 2147483647 and value
    // 214748364, a next digit 7 passes, as (limit - 7) / 10 is 214748364, but 8 gives 214748363
    // and is refused. The limit must be at least 9, or the subtraction would wrap.
    if (value > (limit - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::string_view TrimWhiteSpace(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<int32_t> TryParseInt32(std::string_view text) {
  const auto parts = Split(text);
  if (!parts) return std::nullopt;
  // The negative side reaches one further, so "-2147483648" is accepted while "2147483648" is not.
  const uint64_t limit = parts->negative ? uint64_t{1} << 31 : uint64_t{std::numeric_limits<int32_t>::max()};
  const auto magnitude = Magnitude(parts->digits, limit);
  if (!magnitude) return std::nullopt;
  // Negated in 64 bits, because 2147483648 does not fit an int32_t before the sign is applied.
  const int64_t value = parts->negative ? -static_cast<int64_t>(*magnitude) : static_cast<int64_t>(*magnitude);
  return static_cast<int32_t>(value);
}

std::optional<uint64_t> TryParseUInt64(std::string_view text) {
  const auto parts = Split(text);
  if (!parts) return std::nullopt;
  const auto magnitude = Magnitude(parts->digits, std::numeric_limits<uint64_t>::max());
  if (!magnitude) return std::nullopt;
  // "-0" is accepted as 0; every other negative number is out of range.
  if (parts->negative && *magnitude != 0) return std::nullopt;
  return magnitude;
}

int32_t ParseInt32(std::string_view text, std::string_view what) {
  const auto value = TryParseInt32(text);
  if (!value) throw FormatError(std::string(what) + " is not a decimal number");
  return *value;
}

}  // namespace korvi
