/*
 * Tests the small record types of this directory on their own: placeholder substitution and its
 * order, the notifier's raising of handlers, and the plain item record. The substitution cases pin
 * down that the order of the first Set calls decides the outcome. The notifier cases run on one
 * thread except the last, which changes the handler list from a second thread during raises.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "client/records/ItemEntry.h"
#include "client/records/TextSubstitutionTable.h"
#include "client/records/ValueChangedNotifier.h"

namespace korvi {
namespace {

TEST(TextSubstitutionTableTest, ReplacesEachPlaceholderInInsertionOrder) {
  TextSubstitutionTable table;
  table.Set("a", "1");
  table.Set("b", "2");
  // The second case takes two passes: the pass for a gives "1-%b%-1", the pass for b then gives
  // "1-2-1". The last one lacks the closing delimiter, so it is no placeholder.
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"no placeholders", "no placeholders"},
      {"%a%-%b%-%a%", "1-2-1"},
      {"%A%", "%A%"},  // names are case-sensitive
      {"%c%", "%c%"},
      {"%a", "%a"},
  };
  for (const auto& c : cases) EXPECT_EQ(table.Apply(c.text), c.expected) << c.text;
}

TEST(TextSubstitutionTableTest, LaterReplacementsWorkOnEarlierResults) {
  TextSubstitutionTable table;
  table.Set("a", "%b%");
  table.Set("b", "x");
  // The pass for a turns the text into "%b%", which the later pass for b still finds.
  EXPECT_EQ(table.Apply("%a%"), "x");
  // b before a: the value of a is not looked at again.
  TextSubstitutionTable reversed;
  // The pass for b runs first and finds nothing in "%a%"; the "%b%" that a leaves behind comes too
  // late for it.
  reversed.Set("b", "x");
  reversed.Set("a", "%b%");
  EXPECT_EQ(reversed.Apply("%a%"), "%b%");
  // A value holding its own placeholder is not expanded forever.
  TextSubstitutionTable self;
  self.Set("a", "[%a%]");
  // After the first replacement the scan goes on at offset 5, just behind "[%a%]", so it next
  // meets the second original placeholder and then the end of the text.
  EXPECT_EQ(self.Apply("%a%%a%"), "[%a%][%a%]");
}

TEST(TextSubstitutionTableTest, SettingANameAgainReplacesItsValueInPlace) {
  TextSubstitutionTable table;
  table.Set("a", "1");
  table.Set("b", "2");
  table.Set("a", "3");
  // Two entries, not three: the second Set of a found the existing "%a%" and kept its slot, and
  // with it its place in the replacement order.
  ASSERT_EQ(table.Entries().size(), 2u);
  EXPECT_EQ(table.Entries()[0], (std::pair<std::string, std::string>("%a%", "3")));
  EXPECT_EQ(table.Apply("%a%%b%"), "32");
}

// Three ways to an empty result: empty input, a placeholder whose value is empty, and a default
// that was never set.
TEST(TextSubstitutionTableTest, EmptyResultsGiveTheFallbackText) {
  TextSubstitutionTable table;
  table.Set("empty", "");
  EXPECT_EQ(table.Apply(""), TextSubstitutionTable::kFallbackText);
  EXPECT_EQ(table.Apply("%empty%"), TextSubstitutionTable::kFallbackText);
  EXPECT_EQ(table.Default(), TextSubstitutionTable::kFallbackText);
}

TEST(TextSubstitutionTableTest, DefaultIsStoredRawAndReadSubstituted) {
  TextSubstitutionTable table;
  table.SetDefault("host=%host%");
  // Set after the default was stored, yet it takes effect, because the substitution happens on
  // reading.
  table.Set("host", "alpha");
  EXPECT_EQ(table.Default(), "host=alpha");
  // The copy holds its own entries and default text, so the later change to beta reaches the
  // original only.
  TextSubstitutionTable copy(table);
  table.Set("host", "beta");
  EXPECT_EQ(copy.Default(), "host=alpha");
  EXPECT_EQ(table.Default(), "host=beta");
}

TEST(ValueChangedNotifierTest, SettingTheValueRaisesNothingAndANullRecordCallsNoHandler) {
  ValueChangedNotifier notifier(std::string("service"));
  int calls = 0;
  auto subscription = notifier.ValueChanged.Subscribe([&](const ValueChangedArgs&) { ++calls; });
  notifier.SetValue(std::string("other"));
  EXPECT_EQ(std::any_cast<std::string>(notifier.Value()), "other");
  // A default-made Reference holds no value, which is what OnValueChanged takes as a null record;
  // the sender alone does not cause a raise.
  notifier.OnValueChanged(std::string("sender"), Reference());
  EXPECT_EQ(calls, 0);
}

TEST(ValueChangedNotifierTest, EveryHandlerGetsSenderAndRecord) {
  ValueChangedNotifier notifier{Reference()};
  std::vector<std::string> seen;
  auto first = notifier.ValueChanged.Subscribe([&](const ValueChangedArgs& a) {
    seen.push_back("1:" + std::any_cast<std::string>(a.Sender) + ":" + std::to_string(std::any_cast<int>(a.Record)));
  });
  auto second = notifier.ValueChanged.Subscribe([&](const ValueChangedArgs& a) {
    seen.push_back("2:" + std::any_cast<std::string>(a.Sender) + ":" + std::to_string(std::any_cast<int>(a.Record)));
  });
  notifier.OnValueChanged(std::string("id-7"), 42);
  // The handlers push in the order they subscribed, and both see the same sender and record.
  EXPECT_EQ(seen, (std::vector<std::string>{"1:id-7:42", "2:id-7:42"}));
  second.Close();
  notifier.OnValueChanged(std::string("id-8"), 1);
  // Two entries from the first raise and one from the second, since only the first handler is
  // left.
  EXPECT_EQ(seen.size(), 3u);
}

TEST(ValueChangedNotifierTest, HandlersComeAndGoWhileRaising) {
  ValueChangedNotifier notifier{Reference()};
  std::atomic<bool> stop{false};
  std::atomic<int> calls{0};
  std::jthread churn([&] {
    // The loop watches this flag and not the jthread's stop token, so the flag must be set before
    // the join or the join would not return.
    while (!stop) {
      auto s = notifier.ValueChanged.Subscribe([&](const ValueChangedArgs&) { ++calls; });
    }
  });
  auto steady = notifier.ValueChanged.Subscribe([&](const ValueChangedArgs&) { ++calls; });
  for (int i = 0; i < 2000; ++i) notifier.OnValueChanged(Reference(), i);
  stop = true;
  churn.join();
  // The steady handler accounts for exactly 2000 calls. How many the short-lived handlers add
  // depends on timing, so only a lower bound can be checked.
  EXPECT_GE(calls.load(), 2000);
}

// The fields are open to direct writing: Second starts as -2 and is overwritten by 5, while the
// other two keep what the constructor was given.
TEST(ItemEntryTest, KeepsItemAndNumbers) {
  ItemEntry entry(std::string("x"), 1, -2);
  entry.Second = 5;
  EXPECT_EQ(std::any_cast<std::string>(entry.Item), "x");
  EXPECT_EQ(entry.First, 1);
  EXPECT_EQ(entry.Second, 5);
}

}  // namespace
}  // namespace korvi
