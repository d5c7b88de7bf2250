/*
 * Exercises the shell's small helpers: not-a-number handling, query cutting, integer comparisons,
 * point truncation, the sequence counter and the split view delegate. Where many inputs share one
 * rule, a table of cases runs through a single loop. The split view test also needs a main loop
 * and a view that has been laid out.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "app/shell/helpers/AppHelpers.h"
#include "app/shell/helpers/PointConversions.h"
#include "app/shell/helpers/SequenceCounter.h"
#include "app/shell/helpers/SplitViewDelegate.h"
#include "platform/ui/MainLoop.h"

namespace korvi {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(AppHelpersTest, NotANumberOnEitherSideWinsBothWays) {
  struct Case {
    double a, b, min, max;
  };
  const Case cases[] = {
      {1.0, 2.0, 1.0, 2.0},
      {2.0, 1.0, 1.0, 2.0},
      {-3.5, -3.5, -3.5, -3.5},
      {1.0, kNaN, kNaN, kNaN},
      {kNaN, 1.0, kNaN, kNaN},
      {kNaN, kNaN, kNaN, kNaN},
  };
  for (const auto& c : cases) {
    const double min = AppHelpers::MinOrNaN(c.a, c.b);
    const double max = AppHelpers::MaxOrNaN(c.a, c.b);
    // Not-a-number is unequal even to itself, so EXPECT_EQ would fail on a correct result; rows
    // expecting it are checked with isnan instead.
    if (std::isnan(c.min)) EXPECT_TRUE(std::isnan(min)) << c.a << " " << c.b; else EXPECT_EQ(min, c.min);
    if (std::isnan(c.max)) EXPECT_TRUE(std::isnan(max)) << c.a << " " << c.b; else EXPECT_EQ(max, c.max);
  }
}

TEST(AppHelpersTest, QueryPiecesKeepEveryEmptyPiece) {
  struct Case {
    std::string_view query;
    std::vector<std::string_view> pieces;
  };
  // There is one piece more than there are cuts: the empty query gives one empty piece, and
  // "a&&b&" with three '&' gives four.
  const Case cases[] = {
      {"", {""}},
      {"a=1", {"a=1"}},
      {"a=1&b", {"a=1", "b"}},
      {"&", {"", ""}},
      {"a&&b&", {"a", "", "b", ""}},
      {"p=x%26y&q", {"p=x%26y", "q"}},  // an escaped '&' is no cut
  };
  for (const auto& c : cases) EXPECT_EQ(AppHelpers::QueryPieces(c.query), c.pieces) << c.query;
}

TEST(AppHelpersTest, IntegerMinAndMaxAsDouble) {
  EXPECT_EQ(AppHelpers::Min(INT64_MIN, 0), INT64_MIN);
  EXPECT_EQ(AppHelpers::Min(7, 3), 3);
  EXPECT_EQ(AppHelpers::MaxAsDouble(-5, 9), 9.0);
  // 2^40 does not fit 32 bits but is exact as a double, so a narrowing on the way would show.
  EXPECT_EQ(AppHelpers::MaxAsDouble(int64_t{1} << 40, 2), static_cast<double>(int64_t{1} << 40));
}

TEST(PointConversionsTest, TruncatesTowardZeroAndHoldsTheRange) {
  struct Case {
    double x, y;
    IntPoint expected;
  };
  // The negative fractions tell truncation from rounding down: -1.7 must give -1, where floor
  // would give -2.
  const Case cases[] = {
      {-1.7, 2.9, {-1, 2}},
      {0.999, -0.999, {0, 0}},
      {1e12, -1e12, {INT32_MAX, INT32_MIN}},
      {kNaN, 5.5, {0, 5}},
      {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), {INT32_MAX, INT32_MIN}},
  };
  for (const auto& c : cases) EXPECT_EQ(PointConversions::ToIntPoint(c.x, c.y), c.expected) << c.x << ", " << c.y;
}

TEST(SequenceCounterTest, ResetStartsAtZeroAndAdvanceTakesTheNextNumber) {
  SequenceCounter counter;
  EXPECT_EQ(counter.Current, -1);
  counter.Reset();
  EXPECT_EQ(counter.Current, 0);
  // Reset leaves Next at 1, so the two calls give 1 and then 2.
  counter.Advance();
  counter.Advance();
  EXPECT_EQ(counter.Current, 2);
  EXPECT_EQ(counter.Next, 3);
  // Advance copies Next before stepping it, so Current still gets the largest value while Next
  // wraps to the smallest.
  counter.Next = INT32_MAX;
  counter.Advance();
  EXPECT_EQ(counter.Current, INT32_MAX);
  EXPECT_EQ(counter.Next, INT32_MIN);
}

TEST(SplitViewDelegateTest, ListPaneStaysVisibleInPortrait) {
  ui::MainLoop loop;
  auto split = std::make_shared<ui::SplitViewController>();
  split->SetViewControllers(std::make_shared<ui::ViewController>(), std::make_shared<ui::ViewController>());
  split->GetView().SetFrame({0, 0, 768, 1024});
  split->GetView().LayoutIfNeeded();
  // Checked before the delegate is attached, so that the opposite result below can only come from
  // the delegate's answer.
  EXPECT_TRUE(split->PrimaryHidden());  // the platform's own choice in portrait

  SplitViewDelegate delegate;
  split->SetDelegate(&delegate);
  // The frame has not changed since the last layout, so a new one is requested explicitly.
  split->GetView().SetNeedsLayout();
  split->GetView().LayoutIfNeeded();
  EXPECT_FALSE(split->PrimaryHidden());
  EXPECT_FALSE(split->Primary()->GetView().Hidden());
  EXPECT_EQ(split->Secondary()->GetView().Frame().X(), ui::SplitViewController::kPrimaryWidth + 1);
  // The delegate is declared after split and is destroyed first, so it is detached while it still
  // exists.
  split->SetDelegate(nullptr);
}

}  // namespace
}  // namespace korvi
