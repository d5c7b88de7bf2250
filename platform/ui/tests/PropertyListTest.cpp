/*
 * Parses property lists from bytes, writes them back as XML, and reads them as resources from a
 * bundle folder on disk. The parser tests cover typed access, a round trip, and input that must
 * end in a FormatError. The bundle tests build a temporary folder and look up files by name and
 * extension, where a name that steps outside is treated as not found.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "foundation/core/KorviError.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/PropertyList.h"

namespace korvi::ui {
namespace {

// The span points into the string without copying it, so the string must live until the parse
// returns. A temporary lasts to the end of the full expression, which is enough for the calls
// here.
std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

const char* kLayout = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>Metrics</key>
  <dict><key>KeyWidth</key><integer>44</integer><key>Gap</key><real>2.5</real></dict>
  <key>Keys</key>
  <array>
    <dict><key>Title</key><string>Esc</string><key>Row</key><integer>0</integer><key>Toggle</key><false/></dict>
    <dict><key>Title</key><string>F1</string><key>Row</key><integer>-1</integer></dict>
  </array>
</dict>
</plist>)";

TEST(PropertyListTest, ReadsAnXmlLayout) {
  const PlistValue v = ParsePropertyList(Bytes(kLayout));
  ASSERT_TRUE(v.IsDict());
  EXPECT_EQ(v.Find("Metrics")->Find("KeyWidth")->AsInteger(), 44);
  EXPECT_EQ(v.Find("Metrics")->Find("Gap")->AsReal(), 2.5);
  const auto& keys = v.Find("Keys")->AsArray();
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].Find("Title")->AsString(), "Esc");
  EXPECT_FALSE(keys[0].Find("Toggle")->AsBool());
  EXPECT_EQ(keys[1].Find("Row")->AsInteger(), -1);
  // A missing key gives a null pointer, so a lookup can be chained only where the key is known to
  // exist.
  EXPECT_EQ(keys[1].Find("Toggle"), nullptr);
  // Access is strict: a string is not converted to a number.
  EXPECT_THROW(keys[0].Find("Title")->AsInteger(), InvalidCastError);
}

TEST(PropertyListTest, WrittenXmlReadsBackEqual) {
  // Covers text, integers, reals, booleans, raw bytes and nested containers, so a type lost in
  // writing would break the equality.
  const PlistValue v(PlistDict{{"name", "Korvi"},
                               {"count", int64_t{-7}},
                               {"ratio", 0.5},
                               {"on", true},
                               {"blob", PlistData{0, 1, 2, 255}},
                               {"list", PlistArray{1, "two", PlistDict{{"three", 3}}}}});
  EXPECT_EQ(ParsePropertyList(Bytes(PropertyListToXml(v))), v);
}

TEST(PropertyListTest, MalformedInputIsAFormatError) {
  // Empty input, plain text, XML that stops inside a dictionary, and a binary header with too
  // little behind it.
  const std::string cases[] = {
      "",
      "not a plist",
      "<?xml version=\"1.0\"?><plist><dict><key>a</key>",
      "bplist00\x01\x02",
  };
  for (const auto& c : cases) EXPECT_THROW(ParsePropertyList(Bytes(c)), FormatError) << c;
}

TEST(PropertyListTest, DeepNestingIsRefused) {
  std::string deep = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
  // Every array is closed again below, so the text is well formed and only its depth can cause the
  // error.
  for (int i = 0; i < kMaxPropertyListDepth + 2; ++i) deep += "<array>";
  for (int i = 0; i < kMaxPropertyListDepth + 2; ++i) deep += "</array>";
  deep += "</plist>";
  EXPECT_THROW(ParsePropertyList(Bytes(deep)), FormatError);
}

class BundleTest : public ::testing::Test {
 protected:
  // The random number keeps test runs from sharing a folder. One list is written beside the
  // folder, not in it, as a target for names that climb out.
  BundleTest() {
    std::random_device rd;
    folder = std::filesystem::temp_directory_path() / ("korvi-bundle-" + std::to_string(rd()));
    std::filesystem::create_directories(folder / "inner");
    std::ofstream(folder / "Info.plist") << PropertyListToXml(PlistDict{{"CFBundleVersion", "3.1"}});
    std::ofstream(folder / "Keys.plist") << kLayout;
    std::ofstream(folder / "key.png") << "png";
    std::ofstream(folder.parent_path() / "outside.plist") << kLayout;
  }
  ~BundleTest() override {
    std::error_code ec;
    // The overload with an error code does not throw for file system errors, which matters in a
    // destructor.
    std::filesystem::remove_all(folder, ec);
  }
  std::filesystem::path folder;
};

TEST_F(BundleTest, FindsResourcesAndReadsTheInfoList) {
  Bundle bundle(folder);
  EXPECT_EQ(bundle.InfoDictionary().Find("CFBundleVersion")->AsString(), "3.1");
  EXPECT_EQ(bundle.PropertyListResource("Keys").Find("Keys")->AsArray().size(), 2u);
  EXPECT_TRUE(bundle.ImageNamed("key").has_value());
  EXPECT_FALSE(bundle.ImageNamed("nope").has_value());
  // A missing property list throws, while a missing image above is an empty optional.
  EXPECT_THROW(bundle.PropertyListResource("Missing"), IoError);
  // The inner folder has no Info.plist, which gives an empty dictionary and no error.
  EXPECT_TRUE(Bundle(folder / "inner").InfoDictionary().AsDict().empty());
}

TEST_F(BundleTest, NamesThatLeaveTheFolderAreRefused) {
  Bundle bundle(folder);
  // The first name points to a file that exists, so it is the path that is refused. The second
  // leads back to Keys.plist inside the folder and is refused as well.
  for (const char* name : {"../outside", "inner/../Keys", "/etc/passwd", "..", ""})
    EXPECT_FALSE(bundle.PathForResource(name, "plist").has_value()) << name;
  // The extension is held to the same rule as the name.
  EXPECT_FALSE(bundle.PathForResource("Keys", "plist/..").has_value());
  EXPECT_TRUE(bundle.PathForResource("Keys", "plist").has_value());
}

}  // namespace
}  // namespace korvi::ui
