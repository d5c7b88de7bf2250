/*
 * Turns failure records and type-erased host values into text for the screen. A result code, when
 * present, wins over the failure's own text, and a value is tried against a fixed list of types.
 */
#include "app/frontend/remotescreen/SessionFailures.h"

#include <fmt/format.h>

#include <cstdint>

#include "app/frontend/remotescreen/RemoteScreenTexts.h"
#include "foundation/clienterrors/ClientException.h"
#include "foundation/errors/ResultCodes.h"

namespace korvi {

std::string ErrorTextOf(const FailureRecord& failure) {
  namespace text = remote_screen_text;
  if (failure.ResultCode) {
    // The cast makes a negative code unsigned: -1073692667 reaches the format as 3221274629, which
    // is 0xC000C005.
    return fmt::format(fmt::runtime(text::kResultCodeErrorFormat), ResultCodeText(*failure.ResultCode),
                       static_cast<uint32_t>(*failure.ResultCode));
  }
  // The failure's text is appended and not formatted, so braces in it stay as they are.
  return std::string(text::kErrorPrefix) + failure.Text;
}

std::string ReferenceText(const Reference& value) {
  if (!value.has_value()) return {};
  // any_cast matches the exact type, without conversions, so each width needs its own line; the
  // pointer form yields null on a mismatch instead of throwing.
  if (const auto* s = std::any_cast<std::string>(&value)) return *s;
  if (const auto* s = std::any_cast<const char*>(&value)) return *s ? *s : "";
  if (const auto* v = std::any_cast<int32_t>(&value)) return std::to_string(*v);
  if (const auto* v = std::any_cast<uint32_t>(&value)) return std::to_string(*v);
  if (const auto* v = std::any_cast<int64_t>(&value)) return std::to_string(*v);
  if (const auto* v = std::any_cast<uint64_t>(&value)) return std::to_string(*v);
  if (const auto* v = std::any_cast<uint16_t>(&value)) return std::to_string(*v);
  if (const auto* v = std::any_cast<double>(&value)) return fmt::format("{}", *v);
  if (const auto* v = std::any_cast<bool>(&value)) return *v ? "true" : "false";
  return value.type().name();
}

}  // namespace korvi
