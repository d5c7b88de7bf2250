/*
 * Exercises controls, bar items and text inputs by pairing setters called from code with the
 * ByUser calls that stand for touches and keys. Setters change a value silently, while user calls
 * send events or consult a delegate, and return whether the input was taken. Most refusals show as
 * false with no event, whereas ranges and indexes that do not exist throw. Text ranges are a
 * location and a length counted in UTF-16 units, not bytes or characters.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "foundation/core/KorviError.h"
#include "platform/ui/BarItems.h"
#include "platform/ui/Button.h"
#include "platform/ui/MainLoop.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/ValueControls.h"

namespace korvi::ui {
namespace {

// Counts the events a control sends.
struct EventCounter {
  int value_changed = 0;
  int up_inside = 0;
  void Attach(Control& c) {
    // The stored actions hold this counter's address, so the counter must stay in place for as
    // long as the control may send events.
    c.AddAction(ControlEvent::ValueChanged, [this](Control&) { ++value_changed; });
    c.AddAction(ControlEvent::TouchUpInside, [this](Control&) { ++up_inside; });
  }
};

TEST(ControlsTest, ValuesSetFromCodeRaiseNothingWhileTheUserRaisesValueChanged) {
  MainLoop loop;
  // Each row gives one control with a silent change, a user change and a test of the result, so
  // one loop can check the same contract on four types.
  struct Case {
    const char* name;
    std::shared_ptr<Control> control;
    std::function<void()> set_from_code;
    std::function<bool()> user;
    std::function<bool()> check;
  };
  auto sw = std::make_shared<Switch>();
  auto stepper = std::make_shared<Stepper>();
  auto slider = std::make_shared<Slider>();
  auto segments = std::make_shared<SegmentedControl>(std::vector<std::string>{"Play", "Pause"});
  // The user step always starts from the value set by code: the switch goes on and then off, the
  // stepper goes from 5 to 6. A silent setter that did nothing would therefore fail the check for
  // these two.
  const Case cases[] = {
      {"switch", sw, [&] { sw->SetOn(true); }, [&] { return sw->ToggleByUser(); }, [&] { return !sw->On(); }},
      {"stepper", stepper, [&] { stepper->SetValue(5); }, [&] { return stepper->IncrementByUser(); },
       [&] { return stepper->Value() == 6; }},
      {"slider", slider, [&] { slider->SetValue(0.2f); }, [&] { return slider->SlideByUser(0.7f); },
       [&] { return slider->Value() == 0.7f; }},
      {"segments", segments, [&] { segments->SetSelectedIndex(0); }, [&] { return segments->SelectByUser(1); },
       [&] { return segments->SelectedIndex() == 1; }},
  };
  for (const auto& c : cases) {
    EventCounter counter;
    counter.Attach(*c.control);
    c.set_from_code();
    EXPECT_EQ(counter.value_changed, 0) << c.name;
    EXPECT_TRUE(c.user()) << c.name;
    EXPECT_EQ(counter.value_changed, 1) << c.name;
    EXPECT_TRUE(c.check()) << c.name;

    // A disabled or hidden control does not take the user's touch.
    c.control->SetEnabled(false);
    EXPECT_FALSE(c.user()) << c.name;
    c.control->SetEnabled(true);
    c.control->SetHidden(true);
    EXPECT_FALSE(c.user()) << c.name;
    // Still 1 after both refusals, so a refused touch sends no event either.
    EXPECT_EQ(counter.value_changed, 1) << c.name;
  }
}

TEST(ControlsTest, ButtonTapNeedsAReachableEnabledButton) {
  MainLoop loop;
  auto parent = std::make_shared<View>();
  auto button = std::make_shared<Button>();
  parent->AddSubview(button);
  EventCounter counter;
  counter.Attach(*button);
  EXPECT_TRUE(button->Tap());
  // The button itself stays enabled here; switching off interaction on its parent is enough to
  // make it unreachable.
  parent->SetUserInteractionEnabled(false);
  EXPECT_FALSE(button->Tap());
  parent->SetUserInteractionEnabled(true);
  button->SetEnabled(false);
  EXPECT_FALSE(button->Tap());
  EXPECT_EQ(counter.up_inside, 1);
}

TEST(ControlsTest, ButtonTitleAndImageFallBackToTheNormalState) {
  Button button;
  button.SetTitle("Connect");
  button.SetTitle("Busy", ControlState::Disabled);
  button.SetImage(Image{"plug", {20, 20}});
  EXPECT_EQ(button.CurrentTitle(), "Connect");
  // No title was set for Selected, so the normal one is returned. The same rule gives the disabled
  // button its "plug" image below, although its title has a disabled version.
  EXPECT_EQ(button.Title(ControlState::Selected), "Connect");
  button.SetEnabled(false);
  EXPECT_EQ(button.CurrentTitle(), "Busy");
  EXPECT_EQ(button.CurrentImage()->name, "plug");
}

TEST(ControlsTest, SliderTouchPhasesArriveInOrder) {
  MainLoop loop;
  Slider slider;
  slider.SetMaximum(60);
  std::vector<std::string> seen;
  slider.AddAction(ControlEvent::TouchDown, [&](Control&) { seen.push_back("down"); });
  slider.AddAction(ControlEvent::ValueChanged, [&](Control&) { seen.push_back("value"); });
  slider.AddAction(ControlEvent::TouchUpOutside, [&](Control&) { seen.push_back("up-outside"); });
  slider.AddAction(ControlEvent::TouchCancel, [&](Control&) { seen.push_back("cancel"); });
  // This drag adds nothing to the list, which starts with "down".
  EXPECT_FALSE(slider.DragByUser(10));  // no finger on it yet
  EXPECT_TRUE(slider.TouchDownByUser());
  // The drag to 90 is cut to the maximum of 60 and still counts as one value change.
  EXPECT_TRUE(slider.DragByUser(90));
  EXPECT_EQ(slider.Value(), 60);  // held at the maximum
  // The argument says whether the finger lifts inside the control; false gives the outside event.
  EXPECT_TRUE(slider.TouchUpByUser(false));
  EXPECT_TRUE(slider.TouchDownByUser());
  // A cancelled touch ends with its own event and no touch-up.
  EXPECT_TRUE(slider.CancelTouchByUser());
  EXPECT_EQ(seen, (std::vector<std::string>{"down", "value", "up-outside", "down", "cancel"}));
}

TEST(ControlsTest, SegmentIndexesAreChecked) {
  SegmentedControl segments({"a", "b"});
  // Two segments have indexes 0 and 1, so 2 is the first one past the end.
  EXPECT_THROW(segments.SetSelectedIndex(2), InvalidArgumentError);
  EXPECT_THROW(segments.TitleAt(-2), InvalidArgumentError);
  // Inserting at 0 pushes the existing segments one place back.
  segments.InsertSegment("first", 0);
  EXPECT_EQ(segments.TitleAt(0), "first");
  EXPECT_EQ(segments.NumberOfSegments(), 3);
}

TEST(ControlsTest, BarItemTapRunsItsActionOnlyWhileEnabled) {
  MainLoop loop;
  int taps = 0;
  BarButtonItem item("Disconnect", [&](BarButtonItem&) { ++taps; });
  EXPECT_TRUE(item.Tap());
  item.SetEnabled(false);
  EXPECT_FALSE(item.Tap());
  EXPECT_EQ(taps, 1);
}

class RecordingFieldDelegate : public ITextFieldDelegate {
 public:
  bool ShouldChangeCharacters(TextField&, TextRange range, const std::string& text) override {
    // Recorded before the decision, so refused edits appear in the list too.
    ranges.push_back(range);
    return text != "x";
  }
  std::vector<TextRange> ranges;
};

TEST(TextFieldTest, EditsAskTheDelegateWithUtf16Ranges) {
  MainLoop loop;
  TextField field;
  RecordingFieldDelegate delegate;
  field.SetDelegate(&delegate);
  field.SetText("a\xF0\x9F\x98\x80");  // "a" and an emoji: three UTF-16 units
  EXPECT_TRUE(field.TypeByUser("b"));
  EXPECT_FALSE(field.TypeByUser("x"));
  EXPECT_TRUE(field.DeleteBackwardByUser());
  // Removes the whole emoji, which is two units, so no half of a surrogate pair is left behind.
  EXPECT_TRUE(field.DeleteBackwardByUser());
  EXPECT_EQ(field.Text(), "a");
  // Typing "b" inserts at 3, the refused "x" would insert at 4, the first backspace removes "b" at
  // 3, and the second removes units 1 and 2.
  EXPECT_EQ(delegate.ranges, (std::vector<TextRange>{{3, 0}, {4, 0}, {3, 1}, {1, 2}}));
  // The text is now one unit long, so location 5 lies past its end.
  EXPECT_THROW(field.ReplaceByUser({5, 1}, ""), InvalidArgumentError);
  // Nothing focused the field explicitly; the user's edits did.
  EXPECT_TRUE(field.IsFirstResponder());
  // The delegate is declared after the field and destroyed before it, so the field must let go of
  // the pointer first.
  field.SetDelegate(nullptr);
}

TEST(TextFieldTest, FocusMovesBetweenFields) {
  MainLoop loop;
  TextField a, b;
  EXPECT_TRUE(a.FocusByUser());
  // There is one first responder at a time, so giving focus to b takes it from a.
  EXPECT_TRUE(b.BecomeFirstResponder());
  EXPECT_FALSE(a.IsFirstResponder());
  EXPECT_EQ(View::CurrentFirstResponder(), &b);
  b.SetEnabled(false);
  EXPECT_FALSE(b.TypeByUser("z"));
  View plain;
  // A plain view does not accept focus, unlike the text fields above.
  EXPECT_FALSE(plain.BecomeFirstResponder());
}

TEST(TextViewTest, BackspaceOnEmptyTextStillReachesTheDelegate) {
  MainLoop loop;
  struct Delegate : ITextViewDelegate {
    bool ShouldChangeText(TextView&, TextRange r, const std::string& t) override {
      seen.push_back({r, t});
      return false;  // the keys go to the host, not into the view
    }
    std::vector<std::pair<TextRange, std::string>> seen;
  } delegate;
  TextView view;
  view.SetDelegate(&delegate);
  // There is nothing to delete, yet the delegate is asked with range {0, 0} and empty text, so it
  // can still act on the key.
  EXPECT_FALSE(view.DeleteBackwardByUser());
  EXPECT_FALSE(view.TypeByUser("\n"));
  ASSERT_EQ(delegate.seen.size(), 2u);
  EXPECT_EQ(delegate.seen[0].first, (TextRange{0, 0}));
  EXPECT_EQ(delegate.seen[0].second, "");
  EXPECT_EQ(delegate.seen[1].second, "\n");
  EXPECT_EQ(view.Text(), "");
  view.SetDelegate(nullptr);
}

TEST(TextViewTest, ReplaceInTheMiddleAsksTheDelegateAndKeepsTheTextWhenRefused) {
  MainLoop loop;
  struct Delegate : ITextViewDelegate {
    bool ShouldChangeText(TextView&, TextRange r, const std::string& t) override {
      seen.push_back({r, t});
      // Refuses any text containing an exclamation mark; the request is recorded either way.
      return t.find('!') == std::string::npos;
    }
    void DidChange(TextView&) override { ++changes; }
    std::vector<std::pair<TextRange, std::string>> seen;
    int changes = 0;
  } delegate;
  TextView view;
  view.SetText("a\xF0\x9F\x98\x80z");  // the emoji is two UTF-16 units
  view.SetDelegate(&delegate);
  // Units 1 and 2 are the emoji, so the replacement leaves "a", "bc" and "z".
  EXPECT_TRUE(view.ReplaceByUser({1, 2}, "bc"));
  EXPECT_EQ(view.Text(), "abcz");
  EXPECT_FALSE(view.ReplaceByUser({0, 1}, "!"));
  EXPECT_EQ(view.Text(), "abcz");
  // Only the accepted edit reports a change; the refused one does not.
  EXPECT_EQ(delegate.changes, 1);
  ASSERT_EQ(delegate.seen.size(), 2u);
  EXPECT_EQ(delegate.seen[0].first, (TextRange{1, 2}));
  // A range past the end or inside a character never reaches the delegate.
  EXPECT_THROW(view.ReplaceByUser({4, 1}, ""), InvalidArgumentError);
  // Setting text from code does not ask the delegate, so the count of requests stays at 2.
  view.SetText("a\xF0\x9F\x98\x80");
  // The emoji takes units 1 and 2, so location 2 falls between its halves.
  EXPECT_THROW(view.ReplaceByUser({2, 1}, ""), InvalidArgumentError);
  EXPECT_EQ(delegate.seen.size(), 2u);
  view.SetEditable(false);
  // A view that is not editable refuses before the delegate is asked.
  EXPECT_FALSE(view.ReplaceByUser({0, 0}, "x"));
  EXPECT_EQ(delegate.seen.size(), 2u);
  view.SetDelegate(nullptr);
}

}  // namespace
}  // namespace korvi::ui
