#include "foundation/logging/LogFileNaming.h"

#include <charconv>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "foundation/core/KorviError.h"

namespace korvi {
namespace {

// Matches any run of characters in a shell pattern (fnmatch).
constexpr std::string_view kWildcard = "*";
// After the session index: the part index in four digits (9999 parts fit), and the extension.
constexpr std::string_view kPartFormat = "-{:04}.log";
// After the archive prefix: the local time to the second, and the extension.
constexpr std::string_view kArchiveTimeFormat = "{:%Y%m%d-%H%M%S}.zip";
// Exactly the names kArchiveTimeFormat makes: an archive library's temporary
// file beside an archive being written ("<archive>.XXXXXX") never matches.
constexpr std::string_view kArchiveNamePattern =
    "[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]-[0-9][0-9][0-9][0-9][0-9][0-9].zip";

std::string SessionText(int32_t session, int32_t width) { return fmt::format("{:0{}}", session, width); }

}  // namespace

std::string LogFileNaming::FileName(int32_t session, int32_t part) const {
  return Prefix + SessionText(session, IndexWidth) + fmt::format(fmt::runtime(kPartFormat), part);
}

std::filesystem::path LogFileNaming::FilePath(const std::filesystem::path& directory, int32_t session,
                                              int32_t part) const {
  return directory / FileName(session, part);
}

int32_t LogFileNaming::ParseSession(std::string_view fileName) const {
  const bool fits = IndexOffset >= 0 && IndexWidth > 0 &&
                    static_cast<std::size_t>(IndexOffset) + static_cast<std::size_t>(IndexWidth) <= fileName.size();
  if (fits) {
    const std::string_view field = fileName.substr(static_cast<std::size_t>(IndexOffset),
                                                   static_cast<std::size_t>(IndexWidth));
    int32_t session = 0;
    const bool digits = field.find_first_not_of("0123456789") == std::string_view::npos;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), session);
    if (digits && error == std::errc() && end == field.data() + field.size()) return session;
  }
  throw InvalidArgumentError(fmt::format("log file name \"{}\" has no session index of {} digits at {}", fileName,
                                         IndexWidth, IndexOffset));
}

std::string LogFileNaming::SearchPattern() const { return Prefix + std::string(kWildcard) + std::string(kWildcard); }

std::string LogFileNaming::SessionPattern(int32_t session) const {
  return Prefix + SessionText(session, IndexWidth) + std::string(kWildcard);
}

std::string ArchiveNaming::FileName(std::chrono::system_clock::time_point time) const {
  return Prefix + fmt::format(fmt::runtime(kArchiveTimeFormat),
                              fmt::localtime(std::chrono::system_clock::to_time_t(time)));
}

std::filesystem::path ArchiveNaming::FilePath(const std::filesystem::path& directory,
                                              std::chrono::system_clock::time_point time) const {
  return directory / FileName(time);
}

std::string ArchiveNaming::SearchPattern() const { return Prefix + std::string(kArchiveNamePattern); }

}  // namespace korvi
