#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "testsupport/ShellTestFixture.h"
#include "app/shell/webconsole/WebConsoleError.h"
#include "app/shell/webconsole/WebConsoleList.h"
#include "foundation/settings/ConfigStore.h"

namespace korvi {
namespace {

namespace text = webconsole_text;

class WebConsoleListTest : public ::testing::Test {
 protected:
  std::optional<std::vector<ConfigMap>> Stored() { return fx.backend->GetList(text::kListKey); }

  testing::ShellFixture fx;
};

TEST_F(WebConsoleListTest, FirstLoadWritesAnEmptyList) {
  ASSERT_FALSE(Stored().has_value());
  WebConsoleList list;
  EXPECT_EQ(list.Count(), 0);
  ASSERT_TRUE(Stored().has_value());
  EXPECT_TRUE(Stored()->empty());
}

TEST_F(WebConsoleListTest, ChangesAreSavedAtOnceAndKeepTheirOrder) {
  WebConsoleList list;
  list.AddOrUpdate("b", "https://b/", "12");
  list.AddOrUpdate("a", "https://a/", "");
  list.AddOrUpdate("b", "https://b2/", "13");
  WebConsoleList second;
  ASSERT_EQ(second.Count(), 2);
  EXPECT_EQ(second.TryGetAt(0)->Name, "b");
  EXPECT_EQ(second.TryGetAt(0)->Url, "https://b2/");
  EXPECT_EQ(second.TryGetAt(0)->Version, "13");
  EXPECT_EQ(second.TryGetAt(1)->Version, "");
  // The first instance does not see the second's change until it reloads.
  second.RemoveAt(0);
  EXPECT_EQ(list.Count(), 2);
  list.Reload();
  EXPECT_EQ(list.Count(), 1);
}

TEST_F(WebConsoleListTest, NamesAreExactUrlsIgnoreCase) {
  WebConsoleList list;
  list.AddOrUpdate("Gw", "https://GW.example/", "1");
  list.AddOrUpdate("gw", "https://other/", "1");
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.IndexOfUrl("https://gw.EXAMPLE/"), 0);
  EXPECT_EQ(list.IndexOfUrl("https://none/"), -1);
  EXPECT_NE(list.FindByUrl(*HttpUrl::Parse("HTTPS://gw.example/")), nullptr);
  EXPECT_FALSE(list.TryGetByName("GW").has_value());
  EXPECT_EQ(list.TryGetByName("gw")->Url, "https://other/");
}

TEST_F(WebConsoleListTest, IndexOutOfRangeChangesNothing) {
  WebConsoleList list;
  list.AddOrUpdate("a", "https://a/", "1");
  EXPECT_FALSE(list.TryGetAt(list.Count()).has_value());
  EXPECT_FALSE(list.TryGetAt(-1).has_value());
  list.RemoveAt(1);
  list.UpdateAt(1, "x", "https://x/", "2");
  list.RemoveByName("missing");
  ASSERT_EQ(list.Count(), 1);
  list.UpdateAt(0, "x", "https://x/", "2");
  EXPECT_EQ(WebConsoleList().TryGetByName("x")->Version, "2");
  list.RemoveByName("x");
  EXPECT_EQ(WebConsoleList().Count(), 0);
}

TEST_F(WebConsoleListTest, RecordWithoutVersionReadsTheDefault) {
  fx.backend->SetList(text::kListKey, {ConfigMap{{"name", "old"}, {"url", "https://old/"}}});
  WebConsoleList list;
  EXPECT_EQ(list.TryGetAt(0)->Version, text::kDefaultVersion);
  EXPECT_EQ(list.TryGetByName("old")->Version, text::kDefaultVersion);
}

TEST_F(WebConsoleListTest, LaunchLinksThatNameNoConsoleFailAndChangeNothing) {
  const char* links[] = {
      "korvi://open?host=gw",             // no parameter
      "korvi://open?webconsole",          // parameter without '='
      "korvi://open?webconsole=",         // empty value
      "korvi://open?webconsole=ftp%3A%2F%2Fgw",  // neither http nor https
      "korvi://open?webconsole=https%3A%2F%2F",  // no host
  };
  WebConsoleList list;
  for (const char* link : links) {
    EXPECT_THROW(list.AddFromLaunchUrl(link), WebConsoleError) << link;
  }
  EXPECT_EQ(WebConsoleList().Count(), 0);
}

TEST_F(WebConsoleListTest, ConsoleUrlGetsTheSuffixOnce) {
  struct Case {
    const char* link;
    const char* url;
  };
  const Case cases[] = {
      {"korvi://open?webconsole=https%3A%2F%2Fgw.example%2Fconsole", "https://gw.example/console/"},
      {"korvi://open?webconsole=https%3A%2F%2Fgw.example%2Fconsole%2F", "https://gw.example/console/"},
      {"korvi://open?WebConsole=https://gw.example", "https://gw.example/"},
  };
  for (const auto& c : cases) EXPECT_EQ(WebConsoleList::GetConsoleUrl(c.link).absolute, c.url) << c.link;
}

TEST_F(WebConsoleListTest, LaunchLinkAddsUnderTheHostWithEmptyVersion) {
  WebConsoleList list;
  list.AddFromLaunchUrl("korvi://open?webconsole=HTTPS%3A%2F%2Fgw.example%2Fc");
  ASSERT_EQ(list.Count(), 1);
  const auto entry = *list.TryGetAt(0);
  EXPECT_EQ(entry.Name, "gw.example");
  EXPECT_EQ(entry.Url, "https://gw.example/c/");
  EXPECT_EQ(entry.Version, "");
}

TEST_F(WebConsoleListTest, KnownConsoleInAnyCaseAddsNothing) {
  WebConsoleList list;
  list.AddOrUpdate("Mine", "https://GW.example/c/", "14");
  list.AddFromLaunchUrl("korvi://open?webconsole=https%3A%2F%2Fgw.example%2Fc%2F");
  WebConsoleList reread;
  ASSERT_EQ(reread.Count(), 1);
  EXPECT_EQ(reread.TryGetAt(0)->Name, "Mine");
  EXPECT_EQ(reread.TryGetAt(0)->Version, "14");
}

TEST_F(WebConsoleListTest, ALinkNeverChangesASavedConsoleOfItsName) {
  WebConsoleList list;
  list.AddOrUpdate("gw.example", "https://gw.example/console/", "14");
  list.AddFromLaunchUrl("korvi://open?webconsole=https%3A%2F%2Fgw.example%3A8443%2Fother");
  list.AddFromLaunchUrl("korvi://open?webconsole=http%3A%2F%2Fgw.example%2Fthird");
  WebConsoleList reread;
  ASSERT_EQ(reread.Count(), 3);
  EXPECT_EQ(reread.TryGetAt(0)->Name, "gw.example");
  EXPECT_EQ(reread.TryGetAt(0)->Url, "https://gw.example/console/");
  EXPECT_EQ(reread.TryGetAt(0)->Version, "14");
  EXPECT_EQ(reread.TryGetAt(1)->Name, "gw.example (2)");
  EXPECT_EQ(reread.TryGetAt(1)->Url, "https://gw.example:8443/other/");
  EXPECT_EQ(reread.TryGetAt(1)->Version, "");
  EXPECT_EQ(reread.TryGetAt(2)->Name, "gw.example (3)");
}

TEST_F(WebConsoleListTest, TwoInstancesKeepEachOthersChanges) {
  WebConsoleList first;
  WebConsoleList second;
  first.AddOrUpdate("a", "https://a/", "1");
  second.AddOrUpdate("b", "https://b/", "2");
  second.AddFromLaunchUrl("korvi://open?webconsole=https%3A%2F%2Fc.example%2F");
  first.AddFromLaunchUrl("korvi://open?webconsole=https%3A%2F%2Fd.example%2F");
  WebConsoleList reread;
  ASSERT_EQ(reread.Count(), 4);
  EXPECT_EQ(reread.TryGetAt(0)->Name, "a");
  EXPECT_EQ(reread.TryGetAt(1)->Name, "b");
  EXPECT_EQ(reread.TryGetAt(2)->Name, "c.example");
  EXPECT_EQ(reread.TryGetAt(3)->Name, "d.example");
  // An index names the record as its instance shows it: "first" last read
  // [a, b, c.example, d.example]; "second" removed "a" since, so index 1 of
  // "first" is still "b".
  first.Reload();
  second.RemoveAt(0);
  first.UpdateAt(1, "b", "https://b2/", "3");
  // Its own change read the list again: [b, c.example, d.example].
  first.RemoveAt(2);
  reread.Reload();
  ASSERT_EQ(reread.Count(), 2);
  EXPECT_EQ(reread.TryGetAt(0)->Name, "b");
  EXPECT_EQ(reread.TryGetAt(0)->Url, "https://b2/");
  EXPECT_EQ(reread.TryGetAt(1)->Name, "c.example");
}

TEST_F(WebConsoleListTest, AnotherStoreOverTheSameFileIsReadAgainBeforeEachChange) {
  // A second program over the same settings file, seen through its own store.
  WebConsoleList mine;
  mine.AddOrUpdate("mine", "https://mine/", "1");
  {
    auto other = fx.SecondBackend();
    ConfigStore::SetBackend(other);
    WebConsoleList theirs;
    theirs.AddOrUpdate("theirs", "https://theirs/", "2");
    ConfigStore::SetBackend(fx.backend);
  }
  mine.AddOrUpdate("mine too", "https://mine2/", "3");
  auto check = fx.SecondBackend();
  const auto stored = check->GetList(text::kListKey);
  ASSERT_TRUE(stored.has_value());
  ASSERT_EQ(stored->size(), 3u);
  EXPECT_EQ(stored->at(0).at(std::string(text::kNameEntry)), "mine");
  EXPECT_EQ(stored->at(1).at(std::string(text::kNameEntry)), "theirs");
  EXPECT_EQ(stored->at(2).at(std::string(text::kNameEntry)), "mine too");
}

}  // namespace
}  // namespace korvi

namespace korvi {
namespace {

// A console address from a link is read as the link's other parameters are:
// its escapes decoded once; and a name and password in it are never stored.
TEST_F(WebConsoleListTest, ALinksConsoleIsDecodedOnceAndStoredWithoutItsUserPart) {
  struct Case {
    const char* link;
    const char* stored;
  };
  const Case cases[] = {
      {"korvi://open?webconsole=https%3A%2F%2Fann%3As3cret%40gw.example%2Fc", "https://gw.example/c/"},
      {"korvi://open?webconsole=https://ann:s3cret@gw.example/c", "https://gw.example/c/"},
      // Escapes in the address itself stay escapes: decoded once, not twice.
      {"korvi://open?webconsole=https%3A%2F%2Fgw2.example%2Fa%2541b", "https://gw2.example/a%41b/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    WebConsoleList list;
    list.AddFromLaunchUrl(c.link);
    WebConsoleList reread;
    ASSERT_GE(reread.Count(), 1);
    EXPECT_EQ(reread.TryGetAt(reread.Count() - 1)->Url, c.stored);
  }
  fx.defaults->Synchronize();
  std::ifstream stored(fx.defaults->File());
  const std::string file((std::istreambuf_iterator<char>(stored)), std::istreambuf_iterator<char>());
  EXPECT_EQ(file.find("s3cret"), std::string::npos) << file;
  EXPECT_EQ(file.find("ann"), std::string::npos) << file;
}

}  // namespace
}  // namespace korvi
