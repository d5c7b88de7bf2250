/*
 * Checks how texts, text dictionaries and lists of dictionaries pass through the backend to a JSON
 * file and back. Writes go through backend_, and a second store made by Reloaded() shows what
 * reached the disk. Values the backend's own setters cannot produce are put in through defaults_,
 * which backend_ shares. Further tests damage the file on purpose to see how loading and reporting
 * behave.
 */
#include "foundation/settings/UserDefaultsBackend.h"

#include <fstream>

#include <gtest/gtest.h>

#include "foundation/core/KorviError.h"
#include "testsupport/RecordingLogSink.h"
#include "testsupport/TempFolder.h"

namespace korvi {
namespace {

class UserDefaultsBackendTest : public ::testing::Test {
 protected:
  std::filesystem::path File() const { return folder_.Path() / "UserDefaults.json"; }
  // A second store over the same file sees only what reached the disk.
  UserDefaultsBackend Reloaded() const { return UserDefaultsBackend(std::make_shared<UserDefaults>(File())); }

  // The order of these three members matters: File() needs folder_, and backend_ needs defaults_,
  // and members are initialized in the order they are declared.
  testing::TempFolder folder_;
  std::shared_ptr<UserDefaults> defaults_ = std::make_shared<UserDefaults>(File());
  UserDefaultsBackend backend_{defaults_};
};

TEST_F(UserDefaultsBackendTest, EveryChangeIsOnTheDiskWhenTheCallReturns) {
  backend_.SetString("text", "value");
  // The empty value under "c" must come back as an entry with an empty text, not vanish.
  backend_.SetDictionary("map", {{"a", "1"}, {"b", "2"}, {"c", ""}});
  backend_.SetList("list", {{{"n", "1"}}, {{"n", "2"}, {"m", "x"}}});
  auto reloaded = Reloaded();
  EXPECT_EQ(reloaded.GetString("text"), "value");
  EXPECT_EQ(reloaded.GetDictionary("map"), (ConfigMap{{"a", "1"}, {"b", "2"}, {"c", ""}}));
  EXPECT_EQ(reloaded.GetList("list"), (std::vector<ConfigMap>{{{"n", "1"}}, {{"n", "2"}, {"m", "x"}}}));

  // Removal is checked through another new store, because the one above was loaded before it.
  backend_.Remove("text");
  EXPECT_FALSE(Reloaded().GetString("text"));
}

TEST_F(UserDefaultsBackendTest, EmptyMapAndEmptyListReadBackEmptyNotMissing) {
  backend_.SetDictionary("map", {});
  backend_.SetList("list", {});
  // The getters return optionals, so comparing with an empty map or list holds only when a value
  // is present; a missing key would fail here.
  EXPECT_EQ(backend_.GetDictionary("map"), ConfigMap{});
  EXPECT_EQ(backend_.GetList("list"), std::vector<ConfigMap>{});
  EXPECT_FALSE(backend_.GetString("never set"));
  EXPECT_FALSE(backend_.GetDictionary("never set"));
  EXPECT_FALSE(backend_.GetList("never set"));
}

TEST_F(UserDefaultsBackendTest, WrongShapesReadAsMissingOrFailWithInvalidCast) {
  backend_.SetString("text", "value");
  backend_.SetDictionary("map", {{"a", "1"}});
  // The JSON library reads this nested list as the object {"a": 1}: a dictionary, but with a
  // number where a text is required.
  defaults_->SetObject("numbers", {{"a", 1}});
  defaults_->SetObject("list of texts", nlohmann::json::array({"x"}));
  // The first dictionary is good and the second holds a boolean; one bad entry makes the whole
  // list fail.
  defaults_->SetObject("list with bad map", nlohmann::json::array({{{"a", "1"}}, {{"b", true}}}));
  defaults_->SetObject("null", nullptr);

  // A text is read only as a text; a dictionary only as a dictionary.
  EXPECT_FALSE(backend_.GetDictionary("text"));
  EXPECT_FALSE(backend_.GetString("map"));
  EXPECT_FALSE(backend_.GetDictionary("list of texts"));
  // A list is whatever is stored and must be an array of text dictionaries.
  for (const char* key : {"text", "map", "list of texts", "list with bad map", "null"})
    EXPECT_THROW(backend_.GetList(key), InvalidCastError) << key;
  // This value is a dictionary, so it does not read as missing like "list of texts" above; its
  // number value makes the read throw.
  EXPECT_THROW(backend_.GetDictionary("numbers"), InvalidCastError);
}

TEST_F(UserDefaultsBackendTest, AlternatePairAndBracketsDoNothing) {
  // The alternate text is dropped: reading it gives an empty text, and the last check shows that
  // it did not land under the ordinary key either.
  backend_.SetAlternateString("k", "v");
  EXPECT_EQ(backend_.GetAlternateString("k"), "");
  backend_.BeginUpdate();
  backend_.EndUpdate();
  EXPECT_FALSE(backend_.GetString("k"));
}

TEST_F(UserDefaultsBackendTest, DamagedFileStartsEmptyAndIsReplacedByTheNextChange) {
  { std::ofstream(File()) << "{ not json"; }
  // backend_ loaded before the file was damaged, so a new store is needed to meet the bad content.
  auto backend = Reloaded();
  EXPECT_FALSE(backend.GetString("k"));
  backend.SetString("k", "v");
  EXPECT_EQ(Reloaded().GetString("k"), "v");
}

TEST_F(UserDefaultsBackendTest, DamagedFileIsReportedWhenTheAppAsksOnce) {
  testing::ScopedLogCapture capture;
  { std::ofstream(File()) << "{ not json"; }
  auto backend = Reloaded();
  // Made before the app's sinks exist, the store keeps its problem to itself.
  EXPECT_TRUE(capture.Records().empty());
  // The first call logs the problem and the second adds nothing, so exactly one record is
  // expected.
  backend.ReportLoadProblem();
  backend.ReportLoadProblem();
  const auto records = capture.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].kind, "Error");
  EXPECT_NE(records[0].message.find("Settings start empty"), std::string::npos) << records[0].message;
  EXPECT_NE(records[0].message.find(".unreadable"), std::string::npos) << records[0].message;

  capture.Sink().Clear();
  // backend_ was loaded before the damage and so has no problem to report.
  backend_.ReportLoadProblem();
  EXPECT_TRUE(capture.Records().empty());
}

}  // namespace
}  // namespace korvi
