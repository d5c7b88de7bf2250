#include <string>

#include "foundation/core/KorviError.h"
#include "foundation/logging/LogSink.h"

namespace korvi {

std::string FormatLogMessage(std::string_view format, LogArgs args) noexcept {
  try {
    return fmt::vformat(format, args);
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
    return line;
  } catch (...) {
    return {};
  }
}

std::string DescribeException(const std::exception& error) noexcept {
  try {
    if (const auto* coded = dynamic_cast<const KorviError*>(&error)) {
      return fmt::format("{} (0x{:08X})", coded->what(), static_cast<uint32_t>(coded->HResult()));
    }
    return error.what();
  } catch (...) {
    return {};
  }
}

}  // namespace korvi
