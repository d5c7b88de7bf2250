#include <string>

#include "foundation/core/KorviError.h"
#include "foundation/logging/LogSink.h"
#include "foundation/text/EscapedText.h"

namespace korvi {

// Outside text reaches a log line only as an argument, but a line is escaped
// whole: a format is ours and has nothing to escape, and the fallback form
// below carries the arguments too.
std::string FormatLogMessage(std::string_view format, LogArgs args) noexcept {
  try {
    return EscapeControlCharacters(fmt::vformat(format, args));
  } catch (...) {
  }
  try {
    std::string line(format);
    for (int i = 0;; ++i) {
      const auto arg = args.get(i);
      if (!arg) break;
      line += i == 0 ? " [" : ", ";
      try {
        line += fmt::vformat("{}", fmt::format_args(&arg, 1));
      } catch (...) {
        line += "?";
      }
    }
    if (args.get(0)) line += "]";
    return EscapeControlCharacters(line);
  } catch (...) {
    return {};
  }
}

std::string DescribeException(const std::exception& error) noexcept {
  try {
    // An exception's message may carry a peer's or a link's text.
    if (const auto* coded = dynamic_cast<const KorviError*>(&error)) {
      return fmt::format("{} (0x{:08X})", EscapeControlCharacters(coded->what()),
                         static_cast<uint32_t>(coded->HResult()));
    }
    return EscapeControlCharacters(error.what());
  } catch (...) {
    return {};
  }
}

}  // namespace korvi
