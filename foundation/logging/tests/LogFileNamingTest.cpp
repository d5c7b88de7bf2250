/*
 * Checks the names of log files and share archives against the patterns used to find them. A name
 * is built from session and part, then read back and matched with fnmatch, so building, parsing
 * and searching have to agree with one another.
 */
#include "foundation/logging/LogFileNaming.h"

#include <fnmatch.h>

#include <gtest/gtest.h>

#include "foundation/logging/AppLogSinks.h"
#include "foundation/core/KorviError.h"

namespace korvi {
namespace {

bool Matches(const std::string& pattern, const std::string& name) {
  return fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
}

TEST(LogFileNamingTest, NameCarriesSessionWhereParseSessionReadsIt) {
  const auto naming = AppLogFileNaming();
  for (int32_t session : {0, 7, 99}) {
    for (int32_t part : {0, 1, 9999}) {
      const std::string name = naming.FileName(session, part);
      EXPECT_EQ(naming.ParseSession(name), session) << name;
      EXPECT_TRUE(Matches(naming.SearchPattern(), name));
      EXPECT_TRUE(Matches(naming.SessionPattern(session), name));
      // The next session's pattern must miss the name; the remainder keeps it within 0 to 99, so
      // session 99 is tried against session 0.
      EXPECT_FALSE(Matches(naming.SessionPattern((session + 1) % 100), name));
    }
  }
  EXPECT_EQ(naming.FileName(5, 12), "korvilog05-0012.log");
  EXPECT_EQ(naming.FilePath("/logs", 5, 12), std::filesystem::path("/logs/korvilog05-0012.log"));
}

TEST(LogFileNamingTest, NameWithoutDigitsAtTheIndexIsRefused) {
  const auto naming = AppLogFileNaming();
  // Each name lacks two digits right after the prefix; a sign, a blank or a lone digit does not
  // make up for them.
  for (const char* name : {"", "korvilog", "korvilog5", "korvilogx1-0000.log", "korvilog-1-0000.log",
                           "korvilog+1-0000.log", "korvilog 1-0000.log"}) {
    EXPECT_THROW(naming.ParseSession(name), InvalidArgumentError) << name;
  }
}

TEST(LogFileNamingTest, ArchivesAreNeverTakenForLogFiles) {
  const std::string archive = AppArchiveNaming().FileName(std::chrono::system_clock::now());
  EXPECT_TRUE(archive.starts_with("korvi-logs-"));
  EXPECT_TRUE(archive.ends_with(".zip"));
  EXPECT_TRUE(Matches(AppArchiveNaming().SearchPattern(), archive));
  EXPECT_FALSE(Matches(AppLogFileNaming().SearchPattern(), archive));
  EXPECT_FALSE(Matches(AppArchiveNaming().SearchPattern(), AppLogFileNaming().FileName(0, 0)));
}

}  // namespace
}  // namespace korvi
