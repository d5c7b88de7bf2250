// Strokes as the host receives them: latched modifiers down in order and
// once each, the key down and up, the modifiers up in the same order, every
// latch released afterwards.
#include "app/frontend/keys/KeyStrokeSender.h"

#include <gtest/gtest.h>

#include "app/frontend/keys/KeyCodeMap.h"
#include "app/frontend/keys/KeyboardIntercepter.h"
#include "testsupport/StrokeCapture.h"
#include "platform/ui/MainLoop.h"
#include "platform/ui/TextInput.h"

namespace korvi {
namespace {

using S = StrokeCapture;

// A source that holds fixed keys until reset, and counts its resets.
class FixedSource : public IModifierKeySource {
 public:
  explicit FixedSource(std::vector<KeyCode> keys) : keys_(std::move(keys)) {}
  // After the first Reset the source stays empty for good, as nothing sets the latch again. That
  // lets a test send a second stroke and see it go out bare.
  std::vector<KeyCode> GetKeys() override { return latched_ ? keys_ : std::vector<KeyCode>{}; }
  void Reset() override {
    latched_ = false;
    ++resets;
  }
  // Tells a full stroke, which resets the source once, from a bare PressModifiers, which leaves
  // the count at 0.
  int resets = 0;

 private:
  std::vector<KeyCode> keys_;
  bool latched_ = true;
};

class KeyStrokeSenderTest : public ::testing::Test {
 protected:
  ui::MainLoop loop;
  StrokeCapture host;
  // Holds a reference to the controller inside host, so host must stay declared above it: members
  // are built in order and destroyed in reverse.
  KeyStrokeSender sender{host.controller};
  KeyCodeMap map;
};

// The key's own list comes first, giving Ctrl and Alt. The first source then adds Shift, its Ctrl
// being there already, and the second adds Win, its Shift being there already. The result is Ctrl,
// Alt, Shift, Win for both the presses and the releases.
TEST_F(KeyStrokeSenderTest, ModifiersGoDownOnceInFirstNamedOrderAndUpInTheSameOrder) {
  const KeyCode ctrl(0x1D, 17), alt(0x38, 18), shift(0x36, 16), win(0x15B, 91);
  auto first = std::make_shared<FixedSource>(std::vector<KeyCode>{shift, ctrl});
  auto second = std::make_shared<FixedSource>(std::vector<KeyCode>{win, shift});
  sender.AddSource(first);
  sender.AddSource(second);
  const KeyCode del(0x153, 46, std::make_shared<const KeyCode::List>(KeyCode::List{ctrl, alt}));
  sender.SendKey(del);
  EXPECT_EQ(host.TakeMessages(), (std::vector<ReceivedInput>{
                                     S::Down(17, 0x1D), S::Down(18, 0x38), S::Down(16, 0x36), S::Down(91, 0x15B),
                                     S::Down(46, 0x153), S::Up(46, 0x153),
                                     S::Up(17, 0x1D), S::Up(18, 0x38), S::Up(16, 0x36), S::Up(91, 0x15B)}));
  // SendKey collects the modifiers twice, once per direction, but resets the sources only once,
  // after the releases.
  EXPECT_EQ(first->resets, 1);
  EXPECT_EQ(second->resets, 1);
  // The latches are gone: the next stroke is the key alone.
  sender.SendKey(map.GetKeyCode(U'a'));
  EXPECT_EQ(host.TakeMessages(), (std::vector<ReceivedInput>{S::Down(65, 0x1E), S::Up(65, 0x1E)}));
}

// Each code is masked to its field on its own: -1 & 0xFF is 0xFF and -1 & 0xFFFF is 0xFFFF. The
// second stroke lacks only the virtual key, so its scan code 0x149 arrives unchanged.
TEST_F(KeyStrokeSenderTest, MissingCodesGoOutAsAllOnes) {
  sender.SendKey(KeyCode(-1, -1));
  sender.SendKey(KeyCode(0x149, KeyCode::kNone));
  EXPECT_EQ(host.TakeMessages(), (std::vector<ReceivedInput>{S::Down(0xFF, 0xFFFF), S::Up(0xFF, 0xFFFF),
                                                             S::Down(0xFF, 0x149), S::Up(0xFF, 0x149)}));
}

// The release finds the key again only because the press did not reset the source. A caller such
// as a pointer click can thus wrap its own action in the two calls and decide for itself when to
// clear the latches.
TEST_F(KeyStrokeSenderTest, PressModifiersAloneSendsTheLatchedKeysAndKeepsTheLatches) {
  auto source = std::make_shared<FixedSource>(std::vector<KeyCode>{KeyCode(0x11D, 17)});
  sender.AddSource(source);
  sender.PressModifiers(false, nullptr);
  sender.PressModifiers(true, nullptr);
  EXPECT_EQ(host.TakeMessages(), (std::vector<ReceivedInput>{S::Down(17, 0x11D), S::Up(17, 0x11D)}));
  EXPECT_EQ(source->resets, 0);
}

TEST_F(KeyStrokeSenderTest, ASourceThatIsGoneNoLongerTakesPart) {
  auto source = std::make_shared<FixedSource>(std::vector<KeyCode>{KeyCode(0x36, 16)});
  sender.AddSource(source);
  // This drops the last owner. The sender holds only a weak pointer, which it discards the next
  // time it collects its sources.
  source.reset();
  sender.SendKey(map.GetKeyCode(U'b'));
  EXPECT_EQ(host.TakeMessages(), (std::vector<ReceivedInput>{S::Down(66, 0x30), S::Up(66, 0x30)}));
}

TEST_F(KeyStrokeSenderTest, NothingReachesTheHostBeforeTheChannelOpens) {
  // A controller of its own, with no stream attached. The sender makes no check for that and still
  // calls KeyDown and KeyUp, so the controller has to absorb them.
  InputController closed;
  KeyStrokeSender early(closed);
  early.SendKey(map.GetKeyCode(U'a'));  // no stream attached: nothing happens, nothing throws
  EXPECT_TRUE(host.TakeMessages().empty());
}

// Typed text through the intercepter.
class KeyboardIntercepterTest : public KeyStrokeSenderTest {
 protected:
  KeyboardIntercepterTest() {
    text->SetDelegate(intercepter.get());
  }
  // The text view was given a plain pointer, so it is detached before the intercepter is
  // destroyed.
  ~KeyboardIntercepterTest() override { text->SetDelegate(nullptr); }

  // Create registers the intercepter with the base fixture's sender, which is already built at
  // this point. The sender's reference is weak, so this member is what keeps the automatic Shift
  // taking part.
  std::shared_ptr<KeyboardIntercepter> intercepter = KeyboardIntercepter::Create(sender, map);
  std::shared_ptr<ui::TextView> text = std::make_shared<ui::TextView>();
};

// For "A" the intercepter puts the right Shift in its pending list and calls SendKey, which reads
// the list back through GetKeys and clears it through Reset. "!" takes the same path through
// NeedsShift, while "a" leaves the list empty.
TEST_F(KeyboardIntercepterTest, TypedTextBecomesStrokes) {
  struct Case {
    const char* typed;
    std::vector<ReceivedInput> sent;
  };
  const Case cases[] = {
      {"A", {S::Down(16, 0x36), S::Down(65, 0x1E), S::Up(65, 0x1E), S::Up(16, 0x36)}},
      {"a", {S::Down(65, 0x1E), S::Up(65, 0x1E)}},
      {"!", {S::Down(16, 0x36), S::Down(49, 0x02), S::Up(49, 0x02), S::Up(16, 0x36)}},
      {"?", {S::Down(16, 0x36), S::Down(191, 0x35), S::Up(191, 0x35), S::Up(16, 0x36)}},
      {"/", {S::Down(191, 0x35), S::Up(191, 0x35)}},
      {"\n", {S::Down(13, 0x1C), S::Up(13, 0x1C)}},
      // Only the first character of a longer text (a paste, a correction) is sent.
      {"xy", {S::Down(88, 0x2D), S::Up(88, 0x2D)}},
      // No codes: nothing is sent, the text view keeps the text all the same.
      {"\u00e9", {}},
      {"\xF0\x9F\x98\x80", {}},
      {"\t", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // The text grows from case to case, so each one is checked against what was there just before
    // it.
    const auto before = text->Text();
    EXPECT_TRUE(text->TypeByUser(c.typed));
    EXPECT_EQ(text->Text(), before + c.typed);
    EXPECT_EQ(host.TakeMessages(), c.sent);
    // Also holds for the cases that send nothing and so never reach Reset: their characters are
    // neither A to Z nor shifted, so no Shift was queued.
    EXPECT_TRUE(intercepter->PendingKeys().empty());
  }
}

// A deletion reaches the delegate as an empty replacement, which maps to Backspace and never
// queues a Shift. The strokes also show that SetText itself sends nothing, as its three letters do
// not appear.
TEST_F(KeyboardIntercepterTest, DeletingSendsBackspaceWithTheLatchedModifiers) {
  auto ctrl = std::make_shared<FixedSource>(std::vector<KeyCode>{map.GetKeyCode(SpecialKey::RightControl)});
  sender.AddSource(ctrl);
  text->SetText("abc");
  EXPECT_TRUE(text->DeleteBackwardByUser());
  EXPECT_EQ(host.TakeMessages(), (std::vector<ReceivedInput>{S::Down(17, 0x11D), S::Down(8, 0x0E), S::Up(8, 0x0E),
                                                             S::Up(17, 0x11D)}));
}

// The intercepter's automatic Shift and the other source's key are equal codes, so the second is
// dropped when the keys are collected. Both latches are still cleared.
TEST_F(KeyboardIntercepterTest, ShiftLatchedElsewhereTooGoesDownOnce) {
  auto popupShift = std::make_shared<FixedSource>(std::vector<KeyCode>{map.GetKeyCode(SpecialKey::RightShift)});
  sender.AddSource(popupShift);
  EXPECT_TRUE(text->TypeByUser("Q"));
  EXPECT_EQ(host.TakeMessages(), (std::vector<ReceivedInput>{S::Down(16, 0x36), S::Down(81, 0x10), S::Up(81, 0x10),
                                                             S::Up(16, 0x36)}));
  EXPECT_EQ(popupShift->resets, 1);
}

// Beyond the first plane the result is the high surrogate: for U+1F600, 0xF600 >> 10 is 0x3D, and
// 0xD800 + 0x3D is 0xD83D. Empty text gives 0 before any decoding. The broken inputs are a cut-off
// sequence, a lone continuation byte, a wrong second byte and a five-byte lead, besides the two
// marked below.
TEST(FirstUtf16UnitTest, DecodesTheFirstCharacter) {
  struct Case {
    std::string text;
    char16_t unit;
  };
  const Case cases[] = {{"", 0},          {"a", u'a'},        {"\u00e9x", 0xE9},   {"\u20ac", 0x20AC},
                        {"\xF0\x9F\x98\x80", 0xD83D},        {"\xC3", 0xFFFD},    {"\x80", 0xFFFD},
                        {"\xE2\x28\xA1", 0xFFFD},            {"\xF8\x88\x80\x80\x80", 0xFFFD},
                        {"\xC0\xAF", 0xFFFD},  // an overlong '/'
                        {"\xED\xA0\x80", 0xFFFD}};  // a surrogate written as UTF-8
  for (const auto& c : cases) EXPECT_EQ(FirstUtf16Unit(c.text), c.unit) << c.text;
}

}  // namespace
}  // namespace korvi
