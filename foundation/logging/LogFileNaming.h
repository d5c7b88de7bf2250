// How log files and their share archives are named: a prefix, then a session
// index and a part index (log files) or a local time stamp (archives).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace korvi {

// Names of one family of session log files: Prefix, the session index in
// exactly IndexWidth digits at IndexOffset, then the part index.
struct LogFileNaming {
  std::string Prefix;
  int32_t IndexOffset = 0;
  int32_t IndexWidth = 0;
  int32_t MaxSessions = 0;  // the highest session index; the next one is 0 again
  int32_t MaxParts = 0;     // the highest part index; the next one is 1 again

  std::string FileName(int32_t session, int32_t part) const;
  std::filesystem::path FilePath(const std::filesystem::path& directory, int32_t session, int32_t part) const;
  // The session index of a file name (not a path). Throws InvalidArgumentError
  // when the name is too short or not digits there.
  int32_t ParseSession(std::string_view fileName) const;
  // A shell pattern matching every file of this naming.
  std::string SearchPattern() const;
  // A shell pattern matching every part of one session.
  std::string SessionPattern(int32_t session) const;
};

// Names of the share archives: Prefix, then the local time stamp.
struct ArchiveNaming {
  std::string Prefix;

  std::string FileName(std::chrono::system_clock::time_point time) const;
  std::filesystem::path FilePath(const std::filesystem::path& directory,
                                 std::chrono::system_clock::time_point time) const;
  // A shell pattern matching exactly the names FileName makes.
  std::string SearchPattern() const;
};

}  // namespace korvi
