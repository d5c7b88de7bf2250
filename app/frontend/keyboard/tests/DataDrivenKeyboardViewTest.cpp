// The on-screen keyboard from its layout file: metrics and their defaults,
// the landscape fallback, rotation, strokes with layout modifiers and
// toggles, segments and the dismiss button, and the layouts the app ships.
#include "app/frontend/keyboard/DataDrivenKeyboardView.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/frontend/keyboard/KeyButton.h"
#include "app/frontend/keyboard/KeyboardLayoutKeys.h"
#include "app/frontend/keys/KeyStrokeSender.h"
#include "testsupport/StrokeCapture.h"
#include "foundation/core/KorviError.h"
#include "platform/ui/MainLoop.h"
#include "platform/ui/Window.h"
#include "testsupport/TempFolder.h"

namespace korvi {
namespace {

namespace lk = layout_keys;
using S = StrokeCapture;
using ui::PlistArray;
using ui::PlistDict;
using ui::PlistValue;

// Builds one entry of the layout's Keys array. The arguments go scan code first, virtual key
// second, the reverse of S::Down and S::Up in the expected messages: Key(0, 0, "Esc", 1, 27) would
// be seen as S::Down(27, 1).
PlistDict Key(int row, int column, const char* title, int scan, int virtualKey) {
  return {{lk::kRow, row}, {lk::kColumn, column}, {lk::kTitle, title}, {lk::kScanCode, scan}, {lk::kVirtualKey, virtualKey}};
}

// The same entry with a type added. That one field makes a tap latch the key instead of sending a
// stroke.
PlistDict Toggle(int row, int column, const char* title, int scan, int virtualKey) {
  auto d = Key(row, column, title, scan, virtualKey);
  d[lk::kType] = lk::kToggleType;
  return d;
}

class DataDrivenKeyboardViewTest : public ::testing::Test {
 protected:
  // The device is shared by the whole process, so it is reset before and after each test.
  // Otherwise a test that turned it to landscape would change the metrics the next test's keyboard
  // starts with.
  DataDrivenKeyboardViewTest() { ui::Device::Current().Reset(); }
  ~DataDrivenKeyboardViewTest() override { ui::Device::Current().Reset(); }

  // The stream is a temporary, so the file is flushed and closed at the end of the statement,
  // before a test creates the keyboard that reads it.
  void WriteLayout(const std::string& name, const PlistDict& layout) {
    std::ofstream(folder.Path() / (name + ".plist")) << ui::PropertyListToXml(layout);
  }

  // Reads the layout from the temporary folder instead of the app bundle. The keyboard has to be
  // in the window and laid out before its frames can be compared, because the width and the
  // centring come from the window.
  std::shared_ptr<DataDrivenKeyboardView> Show(const std::string& name, bool showDismiss = true) {
    auto keyboard = DataDrivenKeyboardView::Create(name, &sender, showDismiss, ui::Bundle(folder.Path()));
    window->AddSubview(keyboard);
    window->LayoutIfNeeded();
    return keyboard;
  }

  // Members are destroyed in reverse order, so the window goes before the sender whose address the
  // keyboards were given, and the sender goes before the host it was built on.
  ui::MainLoop loop;
  testing::TempFolder folder;
  StrokeCapture host;
  KeyStrokeSender sender{host.controller};
  std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(ui::Rect(0, 0, 375, 667));
};

TEST_F(DataDrivenKeyboardViewTest, MetricsLeftOutTakeTheirDefaultsAndTheGridIsCentred) {
  // A key's tag is its index in this array, not its place on the grid: F1 in column 2 has tag 1,
  // and F2 in row 1 has tag 2.
  WriteLayout("Plain", {{lk::kKeys, PlistArray{Key(0, 0, "Esc", 1, 27), Key(0, 2, "F1", 0x3B, 112),
                                               Key(1, 1, "F2", 0x3C, 113)}}});
  auto keyboard = Show("Plain");
  const KeyboardMetrics& m = keyboard->Metrics();
  EXPECT_EQ(m.keyWidth, 40);
  EXPECT_EQ(m.keyHeight, 40);
  EXPECT_EQ(m.horizontalGap, 40);
  EXPECT_EQ(m.verticalGap, 40);
  EXPECT_TRUE(m.centred);
  EXPECT_EQ(m.topMargin, 6);
  EXPECT_EQ(m.barHeight, 28);
  EXPECT_EQ(m.backgroundColor, (ui::Color{0.74, 0.74, 0.74, 1}));
  EXPECT_EQ(m.keyColor, (ui::Color{0.98, 0.98, 0.98, 1}));
  // Three columns of 40 with two gaps of 40 are 200 wide: centred in 375.
  const double left = (375 - 200) / 2.0;
  ASSERT_EQ(keyboard->KeyButtons().size(), 3u);
  // One step is a key plus a gap, 40 + 40 = 80. With left at 87.5, column 2 starts at 87.5 + 160 =
  // 247.5, and row 1 starts at 6 + 80 = 86.
  EXPECT_EQ(keyboard->KeyButtonWithTag(0)->Frame(), ui::Rect(left, 6, 40, 40));
  EXPECT_EQ(keyboard->KeyButtonWithTag(1)->Frame(), ui::Rect(left + 160, 6, 40, 40));
  EXPECT_EQ(keyboard->KeyButtonWithTag(2)->Frame(), ui::Rect(left + 80, 86, 40, 40));
  // With the dismiss button the keyboard is as tall as its grid; it takes the window's width.
  EXPECT_EQ(keyboard->Frame().size, (ui::Size{375, 2 * 6 + 2 * 40 + 40}));
  ASSERT_NE(keyboard->GetDismissButton(), nullptr);
  // The button starts at 336 and is 40 wide, so it ends at 376, one point past the window's right
  // edge. Its corner radius of 20 is half its side, which makes it a circle.
  EXPECT_EQ(keyboard->GetDismissButton()->Frame(), ui::Rect(375 - 40 + 1, 6, 40, 40));
  EXPECT_EQ(keyboard->GetDismissButton()->Layer().corner_radius, 20);
}

TEST_F(DataDrivenKeyboardViewTest, GivenMetricsPlaceTheKeysAndABarTakesItsOwnHeight) {
  // No key says whether to centre, yet the left margin wins over centring. Three columns of 30
  // with two gaps of 5 are 100 wide and would start at 137.5 if centred; instead column 2 lies at
  // 10 + 2 * 35 = 80.
  WriteLayout("Bar", {{lk::kMetrics, PlistDict{{lk::kKeyWidth, 30}, {lk::kKeyHeight, 20}, {lk::kHorizontalGap, 5},
                                               {lk::kVerticalGap, 4}, {lk::kLeftMargin, 10}, {lk::kTopMargin, 3},
                                               {lk::kBarHeight, 26}, {lk::kBarExtra, 4},
                                               {lk::kBackgroundColor, 0xFF8000}}},
                      {lk::kKeys, PlistArray{Key(1, 2, "Tab", 0x0F, 9)}}});
  auto keyboard = Show("Bar", false);
  EXPECT_EQ(keyboard->KeyButtonWithTag(0)->Frame(), ui::Rect(10 + 2 * 35, 3 + 24, 30, 20));
  // The height is the bar's 26 plus its extra 4, although the key in row 1 reaches down to 27 + 20
  // = 47. Without the dismiss button the grid does not decide the height.
  EXPECT_EQ(keyboard->Frame().size.height, 30);
  // Colours are written as 0xRRGGBB and come out opaque: FF is 1, 80 is 128 / 255 and 00 is 0.
  EXPECT_EQ(keyboard->BackgroundColor(), (ui::Color{1, 128 / 255.0, 0, 1}));
  EXPECT_EQ(keyboard->GetDismissButton(), nullptr);
}

TEST_F(DataDrivenKeyboardViewTest, LandscapeUsesItsOwnMetricsOrFallsBackToPortrait) {
  const PlistArray keys{Key(0, 0, "Esc", 1, 27)};
  WriteLayout("PortraitOnly", {{lk::kMetrics, PlistDict{{lk::kKeyWidth, 50}}}, {lk::kKeys, keys}});
  // Landscape metrics sit beside the portrait ones, under the same name with a suffix. Both
  // orientations share the one Keys array.
  WriteLayout("Both", {{lk::kMetrics, PlistDict{{lk::kKeyWidth, 50}}},
                       {std::string(lk::kMetrics) + lk::kLandscapeSuffix, PlistDict{{lk::kKeyWidth, 70}}},
                       {lk::kKeys, keys}});
  // The device is turned before the keyboards are made, so this checks the metrics chosen at
  // creation, not a rebuild.
  ui::Device::Current().SetOrientationByUser(ui::DeviceOrientation::LandscapeRight);
  EXPECT_EQ(Show("PortraitOnly")->Metrics().keyWidth, 50);
  EXPECT_EQ(Show("Both")->Metrics().keyWidth, 70);
  // A keyboard made while the device lies flat starts in portrait.
  ui::Device::Current().SetOrientationByUser(ui::DeviceOrientation::FaceUp);
  // The device was in landscape just before it was laid flat, but a new keyboard does not look
  // back at that, so it gets the portrait width of 50.
  EXPECT_EQ(Show("Both")->Metrics().keyWidth, 50);
}

TEST_F(DataDrivenKeyboardViewTest, TurningRebuildsTheKeysButLyingFlatDoesNot) {
  WriteLayout("Both", {{lk::kMetrics, PlistDict{{lk::kKeyWidth, 50}}},
                       {std::string(lk::kMetrics) + lk::kLandscapeSuffix, PlistDict{{lk::kKeyWidth, 70}}},
                       {lk::kKeys, PlistArray{Key(0, 0, "Esc", 1, 27)}}});
  auto keyboard = Show("Both");
  // Holding the old button keeps it alive after the rebuild. A new button therefore cannot take
  // its address and pass for it, and its superview can still be checked.
  const std::shared_ptr<ui::Button> before = keyboard->KeyButtons().at(0);
  ui::Device::Current().SetOrientationByUser(ui::DeviceOrientation::FaceUp);
  ui::Device::Current().SetOrientationByUser(ui::DeviceOrientation::FaceDown);
  EXPECT_EQ(keyboard->KeyButtons().at(0), before);
  EXPECT_EQ(keyboard->Metrics().keyWidth, 50);
  ui::Device::Current().SetOrientationByUser(ui::DeviceOrientation::LandscapeLeft);
  // Exactly one button shows that the rebuild replaced the old keys and did not add to them.
  ASSERT_EQ(keyboard->KeyButtons().size(), 1u);
  EXPECT_NE(keyboard->KeyButtons().at(0), before);
  EXPECT_EQ(keyboard->Metrics().keyWidth, 70);
  EXPECT_EQ(keyboard->KeyButtons().at(0)->Frame().size.width, 70);
  EXPECT_EQ(before->Superview(), nullptr) << "the old keys left the keyboard";
  // Lying flat after landscape keeps landscape: nothing is rebuilt.
  ui::Device::Current().SetOrientationByUser(ui::DeviceOrientation::FaceDown);
  EXPECT_EQ(keyboard->Metrics().keyWidth, 70);
}

TEST_F(DataDrivenKeyboardViewTest, AKeyWithTwoModifiersSendsThemAroundIt) {
  auto del = Key(0, 0, "Ctrl+Alt+Del", 0x153, 46);
  // The modifiers go down in the order listed here and come up in that same order, not reversed:
  // 17 and 18 down, 46 down and up, then 17 up and 18 up.
  del[lk::kModifiers] = PlistArray{PlistDict{{lk::kScanCode, 0x1D}, {lk::kVirtualKey, 17}},
                                   PlistDict{{lk::kScanCode, 0x38}, {lk::kVirtualKey, 18}}};
  WriteLayout("Combo", {{lk::kKeys, PlistArray{del}}});
  auto keyboard = Show("Combo");
  ASSERT_TRUE(keyboard->KeyButtonWithTag(0)->Tap());
  EXPECT_EQ(host.TakeMessages(), (std::vector<ReceivedInput>{S::Down(17, 0x1D), S::Down(18, 0x38), S::Down(46, 0x153),
                                                             S::Up(46, 0x153), S::Up(17, 0x1D), S::Up(18, 0x38)}));
}

TEST_F(DataDrivenKeyboardViewTest, AToggleLatchesAndIsHeldAroundTheNextKeyOnly) {
  WriteLayout("Toggle", {{lk::kKeys, PlistArray{Toggle(0, 0, "Ctrl", 0x1D, 17), Key(0, 1, "F4", 0x3E, 115)}}});
  auto keyboard = Show("Toggle");
  ASSERT_EQ(keyboard->ToggleButtons().size(), 1u);
  ToggleButton& ctrl = *keyboard->ToggleButtons()[0];
  ASSERT_TRUE(ctrl.Tap());
  EXPECT_TRUE(ctrl.IsOn());
  // Taking the messages also empties the record, so each later check sees only what was sent since
  // the one before.
  EXPECT_TRUE(host.TakeMessages().empty()) << "latching sends nothing";
  EXPECT_EQ(keyboard->GetKeys(), (std::vector<KeyCode>{KeyCode(0x1D, 17)}));
  // The toggle is entry 0 and counts in the numbering, so F4 has tag 1.
  ASSERT_TRUE(keyboard->KeyButtonWithTag(1)->Tap());
  EXPECT_EQ(host.TakeMessages(), (std::vector<ReceivedInput>{S::Down(17, 0x1D), S::Down(115, 0x3E), S::Up(115, 0x3E),
                                                             S::Up(17, 0x1D)}));
  EXPECT_FALSE(ctrl.IsOn());
  // The first stroke released the latch, so the same key now goes out without Ctrl.
  ASSERT_TRUE(keyboard->KeyButtonWithTag(1)->Tap());
  EXPECT_EQ(host.TakeMessages(), (std::vector<ReceivedInput>{S::Down(115, 0x3E), S::Up(115, 0x3E)}));
  // A second tap releases the latch.
  ASSERT_TRUE(ctrl.Tap());
  ASSERT_TRUE(ctrl.Tap());
  EXPECT_FALSE(ctrl.IsOn());
}

TEST_F(DataDrivenKeyboardViewTest, EntriesWithoutPlaceOrLabelGetNoButtonButKeepTheirTag) {
  // The entries are numbered 0 to 5: no row or column, an empty title, an image, a negative row, a
  // value that is no dictionary, and a plain key. Only 2 and 5 get buttons, and the skipped ones
  // still use up their numbers. Tags given by counting buttons would make "Last" 1 instead of 5.
  auto noLabel = Key(0, 1, "", 0x3B, 112);
  auto image = Key(0, 2, "ignored", 0x3C, 113);
  image[lk::kImage] = "ArrowKey";
  auto offGrid = Key(-1, 0, "Neg", 1, 1);
  WriteLayout("Gaps", {{lk::kKeys, PlistArray{PlistDict{{lk::kTitle, "NoRow"}}, noLabel, image, offGrid,
                                               PlistValue("not a key"), Key(1, 0, "Last", 0x3D, 114)}}});
  auto keyboard = Show("Gaps");
  ASSERT_EQ(keyboard->KeyButtons().size(), 2u);
  EXPECT_EQ(keyboard->KeyButtonWithTag(0), nullptr);
  EXPECT_EQ(keyboard->KeyButtonWithTag(1), nullptr);
  ASSERT_NE(keyboard->KeyButtonWithTag(2), nullptr);
  EXPECT_EQ(keyboard->KeyButtonWithTag(2)->GetImage()->name, "ArrowKey");
  ASSERT_NE(keyboard->KeyButtonWithTag(5), nullptr);
  EXPECT_EQ(keyboard->KeyButtonWithTag(5)->Title(), "Last");
  ASSERT_TRUE(keyboard->KeyButtonWithTag(5)->Tap());
  EXPECT_EQ(host.TakeMessages(), (std::vector<ReceivedInput>{S::Down(114, 0x3D), S::Up(114, 0x3D)}));
}

TEST_F(DataDrivenKeyboardViewTest, KeyLooksFollowTheLayout) {
  auto big = Key(0, 0, "Big", 1, 27);
  // The adjustment is added to the title size of a plain button; it is not a size of its own.
  big[lk::kFontSizeAdjust] = 4;
  // A colour on the key itself is used instead of the layout's key colour: 0x102030 gives 16, 32
  // and 48 out of 255.
  big[lk::kKeyColor] = 0x102030;
  WriteLayout("Look", {{lk::kMetrics, PlistDict{{lk::kTextColor, 0x00FF00}}}, {lk::kKeys, PlistArray{big}}});
  auto keyboard = Show("Look");
  // The lookup returns a plain button, so the cast is needed to reach the colours for the normal
  // and pressed states.
  auto* key = dynamic_cast<KeyButton*>(keyboard->KeyButtonWithTag(0));
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->TitleFont().size, ui::Button().TitleFont().size + 4);
  EXPECT_EQ(key->TitleColor(), (ui::Color{0, 1, 0, 1}));
  EXPECT_EQ(key->BackgroundFor(false), (ui::Color{0x10 / 255.0, 0x20 / 255.0, 0x30 / 255.0, 1}));
  EXPECT_EQ(key->BackgroundColor(), key->BackgroundFor(false));
  // Touch down and touch up are sent separately, since a whole tap would be over before the
  // pressed colour could be compared.
  ASSERT_TRUE(key->TouchDownByUser());
  EXPECT_EQ(key->BackgroundColor(), key->BackgroundFor(true));
  ASSERT_TRUE(key->TouchUpByUser(true));
  EXPECT_EQ(key->BackgroundColor(), key->BackgroundFor(false));
  EXPECT_EQ(key->Layer().corner_radius, 6);
}

TEST_F(DataDrivenKeyboardViewTest, SegmentsRaiseOnlyForTheUsersTap) {
  WriteLayout("Plain", {{lk::kKeys, PlistArray{Key(0, 0, "Esc", 1, 27)}}});
  auto keyboard = Show("Plain");
  // The segment bar stays hidden until it has a segment.
  EXPECT_TRUE(keyboard->Segments().Hidden());
  std::vector<int> picked;
  auto s = keyboard->SegmentSelected.Subscribe([&](const SegmentSelectedArgs& a) {
    EXPECT_EQ(a.sender, keyboard.get());
    picked.push_back(a.index);
  });
  EXPECT_EQ(keyboard->AddSegment("Fn"), 0);
  // The image cannot be found, so the segment shows its title instead of failing.
  EXPECT_EQ(keyboard->AddSegment("Nav", "NoSuchImage"), 1);
  EXPECT_FALSE(keyboard->Segments().Hidden());
  EXPECT_EQ(keyboard->Segments().TitleAt(1), "Nav");
  EXPECT_EQ(keyboard->Segments().WidthAt(1), 80);
  // Selecting from code raises no event, so the owner can set the segment without being called
  // back. Segment 1 is now selected, which makes the user's tap on 0 a real change.
  keyboard->SelectSegment(1);
  EXPECT_TRUE(picked.empty());
  ASSERT_TRUE(keyboard->Segments().SelectByUser(0));
  EXPECT_EQ(picked, std::vector<int>{0});
}

TEST_F(DataDrivenKeyboardViewTest, DismissButtonAsksTheOwner) {
  WriteLayout("Plain", {{lk::kKeys, PlistArray{Key(0, 0, "Esc", 1, 27)}}});
  auto keyboard = Show("Plain");
  int asked = 0;
  auto s = keyboard->DismissRequested.Subscribe([&](const DismissRequestedArgs&) { ++asked; });
  ASSERT_TRUE(keyboard->GetDismissButton()->Tap());
  EXPECT_EQ(asked, 1);
  // Switching the button off removes it at once, so a pointer obtained earlier must not be used
  // after this call.
  keyboard->SetShowDismiss(false);
  EXPECT_EQ(keyboard->GetDismissButton(), nullptr);
}

TEST_F(DataDrivenKeyboardViewTest, AMissingOrBrokenLayoutFailsNamingIt) {
  // EXPECT_THROW would check only the type; the message has to be caught and searched for the
  // layout's name.
  try {
    DataDrivenKeyboardView::Create("NoSuchLayout", &sender, true, ui::Bundle(folder.Path()));
    FAIL() << "a missing layout was accepted";
  } catch (const IoError& e) {
    EXPECT_NE(std::string(e.what()).find("NoSuchLayout"), std::string::npos);
  }
  // Two kinds of bad content give the same error: XML that breaks off, and below it a well-formed
  // list whose root is an array instead of a dictionary.
  std::ofstream(folder.Path() / "Broken.plist") << "<plist><dict><key>Keys</key>";
  EXPECT_THROW(DataDrivenKeyboardView::Create("Broken", &sender, true, ui::Bundle(folder.Path())), FormatError);
  std::ofstream(folder.Path() / "Array.plist") << ui::PropertyListToXml(PlistArray{1, 2});
  EXPECT_THROW(DataDrivenKeyboardView::Create("Array", &sender, true, ui::Bundle(folder.Path())), FormatError);
  // A name that leads out of the bundle's folder fails as a missing layout does, with IoError and
  // not FormatError.
  EXPECT_THROW(DataDrivenKeyboardView::Create("../Array", &sender, true, ui::Bundle(folder.Path())), IoError);
}

TEST_F(DataDrivenKeyboardViewTest, UnusableValuesFallBackInsteadOfFailing) {
  auto huge = Key(0, 0, "Huge", 0, 0);
  // 2^40 does not fit in 32 bits, and cutting it down would give 0, which looks like a real code.
  // It has to count as no code at all.
  huge[lk::kScanCode] = int64_t{1} << 40;
  huge[lk::kVirtualKey] = "seventeen";
  huge[lk::kFontSizeAdjust] = 100000;
  // The width is too large, the height is text and the colour is negative. Each falls back to its
  // own default, and the key is still built.
  WriteLayout("Odd", {{lk::kMetrics, PlistDict{{lk::kKeyWidth, int64_t{1} << 40}, {lk::kKeyHeight, "wide"},
                                               {lk::kKeyColor, -5}}},
                      {lk::kKeys, PlistArray{huge}}});
  auto keyboard = Show("Odd");
  EXPECT_EQ(keyboard->Metrics().keyWidth, 40);
  EXPECT_EQ(keyboard->Metrics().keyHeight, 40);
  EXPECT_EQ(keyboard->Metrics().keyColor, (ui::Color{0.98, 0.98, 0.98, 1}));
  EXPECT_EQ(keyboard->KeyButtonWithTag(0)->TitleFont().size, ui::Button().TitleFont().size);
  ASSERT_TRUE(keyboard->KeyButtonWithTag(0)->Tap());
  // With neither code usable the stroke is still sent, carrying 0xFF and 0xFFFF, which are -1 cut
  // to 8 and 16 bits.
  EXPECT_EQ(host.TakeMessages(), (std::vector<ReceivedInput>{S::Down(0xFF, 0xFFFF), S::Up(0xFF, 0xFFFF)}));
}

TEST_F(DataDrivenKeyboardViewTest, ShippedLayoutsComeFromTheAppBundle) {
  // The build puts the layouts beside the program, which is the app bundle.
  for (const char* name : {"FunctionKeys", "NavigationKeys"}) {
    SCOPED_TRACE(name);
    // Without a bundle argument the layout comes from the app's own bundle. The keys exist as soon
    // as Create returns, with no window needed.
    auto keyboard = DataDrivenKeyboardView::Create(name, &sender, true);
    EXPECT_FALSE(keyboard->KeyButtons().empty());
    EXPECT_FALSE(keyboard->ToggleButtons().empty());
  }
  auto keyboard = DataDrivenKeyboardView::Create("FunctionKeys", &sender, true);
  // The key is found by its title, because its tag would change whenever the shipped file's
  // entries are reordered. The keyboard owns the button, so it must outlive this pointer.
  ui::Button* prtSc = nullptr;
  for (const auto& b : keyboard->KeyButtons())
    if (b->Title() == "PrtSc") prtSc = b.get();
  ASSERT_NE(prtSc, nullptr);
  ASSERT_TRUE(prtSc->Tap());
  // The scan code is 0x2A plus 256 for the E0 prefix, and both codes match the Print Screen row in
  // the key tables.
  EXPECT_EQ(host.TakeMessages(), (std::vector<ReceivedInput>{S::Down(42, 0x12A), S::Up(42, 0x12A)}));
}

}  // namespace
}  // namespace korvi
