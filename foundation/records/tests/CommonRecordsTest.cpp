#include "foundation/records/CommonRecords.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/text/GuidText.h"

namespace korvi {
namespace {

// A record made new holds nothing, and a copy holds what the original held:
// the references by value, so the copy does not change with the original.
TEST(CommonRecordsTest, NewRecordsHoldNothingAndCopiesKeepTheirValues) {
  const OperationOutcome none;
  EXPECT_FALSE(none.State.has_value());
  EXPECT_EQ(none.ResultCode, 0);
  EXPECT_EQ(none.Count, 0);
  const ProgressReport empty;
  EXPECT_EQ(empty.ResultCode, 0);
  EXPECT_FALSE(empty.Source.has_value());
  EXPECT_FALSE(empty.State.has_value());
  EXPECT_FALSE(empty.Detail.has_value());
  EXPECT_EQ(empty.Done, 0);
  EXPECT_EQ(empty.Total, 0);

  ProgressReport report;
  report.ResultCode = static_cast<int32_t>(0x80004005);
  report.Source = std::string("upload");
  report.State = 7;
  report.Detail = std::make_shared<int>(3);
  report.Done = int64_t{5} << 33;  // past 32 bits: both counts are 8-byte values
  report.Total = int64_t{6} << 33;
  const ProgressReport copy = report;
  report.Source = std::string("changed");
  EXPECT_EQ(std::any_cast<std::string>(copy.Source), "upload");
  EXPECT_EQ(std::any_cast<int>(copy.State), 7);
  EXPECT_EQ(*std::any_cast<std::shared_ptr<int>>(copy.Detail), 3);
  EXPECT_EQ(copy.ResultCode, static_cast<int32_t>(0x80004005));
  EXPECT_EQ(copy.Done, int64_t{5} << 33);
  EXPECT_EQ(copy.Total, int64_t{6} << 33);
}

// The identifier is what its text says, not the empty one, and every caller,
// on whichever thread asks first, gets the one object read once.
TEST(CommonRecordsTest, TheLibraryIdentifierIsReadOnceFromItsText) {
  std::vector<const Guid*> seen(8, nullptr);
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = &CommonLibraryId(); });
  }
  EXPECT_EQ(std::set<const Guid*>(seen.begin(), seen.end()).size(), 1u);
  EXPECT_EQ(seen.front(), &CommonLibraryId());
  EXPECT_FALSE(CommonLibraryId().IsEmpty());
  EXPECT_EQ(GuidToText(CommonLibraryId()), kCommonLibraryIdText);
}

}  // namespace
}  // namespace korvi
