/*
 * Checks the cipher-suite table and the conversions between ids, two-character names and wire
 * bytes. An id is its name read as two ASCII characters, high byte first, while the wire form puts
 * the low byte first.
 */
#include <gtest/gtest.h>

#include "testsupport/HexBytes.h"
#include "transports/security/CipherSuites.h"
#include "transports/security/SecurityConstants.h"

namespace korvi {
namespace {

TEST(CipherSuites, TableHasTheFiveSuites) {
  struct Row {
    uint16_t id;
    const char* name;
    int keySize;
  };
  // 'A' is 0x41 and '4' is 0x34, so A4 is 0x4134. The last two ids belong to no suite: they give
  // an empty name and key size 0, not an error.
  const Row rows[] = {{0x3333, "33", 24}, {0x4132, "A2", 16}, {0x4133, "A3", 24}, {0x4134, "A4", 32},
                      {0x5232, "R2", 16}, {0x4135, "", 0},    {0, "", 0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(CipherSuiteName(r.id), r.name);
    EXPECT_EQ(CipherSuiteKeySize(r.id), r.keySize);
  }
  EXPECT_NE(CipherSuiteDisplayName(0x4134), CipherSuiteDisplayName(0x4132));
  EXPECT_EQ(CipherSuiteDisplayName(0x1234), CipherSuiteDisplayName(0));
}

TEST(CipherSuites, ParseSuiteListSkipsUnknownPairsAndATrailingCharacter) {
  // The text splits into A4, ZZ and a lone R; only the first is a known pair.
  EXPECT_EQ(ParseSuiteList("A4ZZR"), std::vector<uint16_t>({0x4134}));
  EXPECT_EQ(ParseSuiteList("A4A2R2"), std::vector<uint16_t>({0x4134, 0x4132, 0x5232}));
  EXPECT_EQ(ParseSuiteList("xA4"), std::vector<uint16_t>());  // names sit at even positions only
  EXPECT_TRUE(ParseSuiteList("").empty());
}

TEST(CipherSuites, IdsToNamesReadsLittleEndianAndSkipsUnknownIds) {
  EXPECT_EQ(SuiteIdsToNames(HexBytes("34 41 32 52")), "A4R2");
  EXPECT_EQ(SuiteIdsToNames(HexBytes("34 41 00 00")), "A4");
  // The odd third byte cannot form an id and is dropped.
  EXPECT_EQ(SuiteIdsToNames(HexBytes("34 41 32")), "A4");
  EXPECT_EQ(SuiteIdsToNames(SuiteIdsToBytes(std::vector<uint16_t>{0x3333, 0x4133})), "33A3");
}

TEST(CipherSuites, LocalIdsAreTheSupportedTextReadHighByteFirst) {
  const auto ids = LocalSuiteIds();
  EXPECT_EQ(ids, ParseSuiteList(security::kSupportedSuites));
  EXPECT_EQ(ids.size(), 5u);
  EXPECT_EQ(ids.front(), 0x4134);
}

}  // namespace
}  // namespace korvi
