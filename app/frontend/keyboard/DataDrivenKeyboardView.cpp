/*
 * Turns a property-list layout into a grid of key buttons, and their taps into strokes. Build
 * reads the metrics first, then has AddKey make an entry for each listed key and a button for each
 * usable one. A button's tag is its entry's index, and taps, layout and GetKeys all go through
 * that tag to reach codes and grid places. Plain keys send at once through the sender, while
 * toggles only hold a state that GetKeys reports and Reset clears. An orientation change loads the
 * layout again and builds new keys from it.
 */
#include "app/frontend/keyboard/DataDrivenKeyboardView.h"

#include <algorithm>
#include <limits>

#include "app/frontend/keyboard/KeyButton.h"
#include "app/frontend/keyboard/KeyboardLayoutKeys.h"
#include "app/frontend/FrontendLog.h"
#include "app/frontend/keys/KeyStrokeSender.h"
#include "foundation/core/KorviError.h"
#include "platform/ui/Notifications.h"
#include "platform/ui/Window.h"

namespace korvi {

namespace {

namespace lk = layout_keys;
using ui::DeviceOrientation;

// Lying flat or unknown says nothing about how the screen is turned, so such readings must not
// choose the metrics.
bool IsRealOrientation(DeviceOrientation o) {
  return o != DeviceOrientation::Unknown && o != DeviceOrientation::FaceUp && o != DeviceOrientation::FaceDown;
}

// A missing entry and one of another type look the same to the caller, so one fallback covers
// both.
std::optional<int64_t> Integer(const ui::PlistValue& dict, const char* key) {
  const ui::PlistValue* v = dict.Find(key);
  if (!v || !v->IsInteger()) return std::nullopt;
  return v->AsInteger();
}

std::string Text(const ui::PlistValue& dict, const char* key) {
  const ui::PlistValue* v = dict.Find(key);
  return (v && v->IsString()) ? v->AsString() : std::string();
}

// A code of the layout: an int32, else -1 (the key then goes out as 0xFF / 0xFFFF).
int32_t Code(const ui::PlistValue& dict, const char* key, int tag) {
  // The range is checked on the 64-bit value before narrowing: 2147483648 does not fit an int32
  // and would otherwise become a different code without a warning.
  const auto v = Integer(dict, key);
  if (v && *v >= std::numeric_limits<int32_t>::min() && *v <= std::numeric_limits<int32_t>::max())
    return static_cast<int32_t>(*v);
  FrontendLog().Warning("keyboard layout: key {} has no usable {}", tag, key);
  return KeyCode::kNone;
}

// The entry's modifier keys, or null when there are none.
std::shared_ptr<const KeyCode::List> Modifiers(const ui::PlistValue& entry, int tag) {
  const ui::PlistValue* list = entry.Find(lk::kModifiers);
  if (!list || !list->IsArray() || list->AsArray().empty()) return nullptr;
  auto modifiers = std::make_shared<KeyCode::List>();
  for (const auto& m : list->AsArray()) {
    // The limit counts modifiers already taken, not list positions, so items skipped for not being
    // dictionaries use up no place.
    if (modifiers->size() == lk::kMaxModifiers) {
      FrontendLog().Warning("keyboard layout: key {} has more than {} modifiers; the rest are ignored", tag,
                            lk::kMaxModifiers);
      break;
    }
    if (!m.IsDict()) continue;
    modifiers->emplace_back(Code(m, lk::kScanCode, tag), Code(m, lk::kVirtualKey, tag));
  }
  // A list whose items were all skipped gives null as well, so "no modifiers" has one form and not
  // two.
  if (modifiers->empty()) return nullptr;
  return modifiers;
}

}  // namespace

std::shared_ptr<DataDrivenKeyboardView> DataDrivenKeyboardView::Create(const std::string& layoutName,
                                                                       KeyStrokeSender* sender, bool showDismiss,
                                                                       const ui::Bundle& bundle) {
  auto view = std::make_shared<DataDrivenKeyboardView>(layoutName, sender, showDismiss, bundle);
  // Registration waits until here because a shared_ptr to the view exists only once make_shared
  // has returned.
  if (sender) sender->AddSource(view);
  return view;
}

DataDrivenKeyboardView::DataDrivenKeyboardView(std::string layoutName, KeyStrokeSender* sender, bool showDismiss,
                                               ui::Bundle bundle)
    : layoutName_(std::move(layoutName)), sender_(sender), bundle_(std::move(bundle)), showDismiss_(showDismiss) {
  const DeviceOrientation now = ui::Device::Current().Orientation();
  lastRealOrientation_ = IsRealOrientation(now) ? now : DeviceOrientation::Portrait;
  // The layout goes first: the segment tint and the dismiss button below take their colours from
  // metrics_, which Build fills. A layout that cannot be loaded throws from here, before anything
  // is observed.
  Build(LoadLayout());
  segments_ = std::make_shared<ui::SegmentedControl>();
  segments_->SetTintColor(metrics_.textColor);
  segments_->SetHidden(true);
  segments_->AddAction(ui::ControlEvent::ValueChanged,
                       [this](ui::Control&) { SegmentSelected.Raise({this, segments_->SelectedIndex()}); });
  AddSubview(segments_);
  // showDismiss_ already has its value, but the button does not exist yet; SetShowDismiss tests
  // dismiss_ as well and so creates it.
  SetShowDismiss(showDismiss);
  // Observing starts last, when the members that OrientationChanged touches have been set up.
  orientationSubscription_ = ui::NotificationCenter::Default().AddObserver(
      ui::notification::kDeviceOrientationDidChange, [this](const ui::Notification&) { OrientationChanged(); });
}

// The observer captures a plain this, so it is closed before any member goes.
DataDrivenKeyboardView::~DataDrivenKeyboardView() { orientationSubscription_.Close(); }

ui::PlistValue DataDrivenKeyboardView::LoadLayout() const {
  ui::PlistValue layout = bundle_.PropertyListResource(layoutName_);
  if (!layout.IsDict()) throw FormatError("the keyboard layout \"" + layoutName_ + "\" is not a dictionary");
  return layout;
}

void DataDrivenKeyboardView::Build(ui::PlistValue layout) {
  layout_ = std::move(layout);
  const std::string portrait = lk::kMetrics;
  const ui::PlistValue* metrics = layout_.Find(portrait);
  // Landscape metrics, under "MetricsLandscape", replace the portrait ones as a whole. A value
  // missing there gets its default, not the portrait value; without that entry, landscape uses the
  // portrait metrics.
  if (InLandscape()) {
    if (const ui::PlistValue* landscape = layout_.Find(portrait + lk::kLandscapeSuffix)) metrics = landscape;
  }
  if (!metrics) FrontendLog().Debug(log_module::kApp, "keyboard layout {}: no metrics, using defaults", layoutName_);
  // Read before the keys, since AddKey takes the title colour and the fallback key colour from
  // metrics_.
  metrics_ = KeyboardMetrics::Read(metrics);
  SetBackgroundColor(metrics_.backgroundColor);
  const ui::PlistValue* keys = layout_.Find(lk::kKeys);
  if (keys && keys->IsArray())
    ReadKeys(*keys);
  else
    FrontendLog().Warning("keyboard layout {} has no key list", layoutName_);
}

void DataDrivenKeyboardView::ReadKeys(const ui::PlistValue& keys) {
  entries_.clear();
  highestRow_ = 0;
  highestColumn_ = 0;
  const auto& list = keys.AsArray();
  if (list.size() > lk::kMaxKeys)
    FrontendLog().Warning("keyboard layout {} has {} keys; only the first {} are used", layoutName_, list.size(),
                          lk::kMaxKeys);
  // List positions become tags, so a list of 600 keys gives tags 0 to 511.
  const std::size_t count = std::min(list.size(), lk::kMaxKeys);
  for (std::size_t i = 0; i < count; ++i) AddKey(static_cast<int>(i), list[i]);
}

void DataDrivenKeyboardView::AddKey(int tag, const ui::PlistValue& entry) {
  // The entry is added before any check, so a rejected key still takes up its index. If key 1 of
  // three is unusable, key 2 keeps tag 2 and its codes in entries_[2].
  entries_.push_back({});
  if (!entry.IsDict()) {
    FrontendLog().Warning("keyboard layout {}: key {} is not a dictionary", layoutName_, tag);
    return;
  }
  const auto row = Integer(entry, lk::kRow);
  const auto column = Integer(entry, lk::kColumn);
  const auto inGrid = [](const std::optional<int64_t>& v) { return v && *v >= 0 && *v <= lk::kMaxGridIndex; };
  if (!inGrid(row) || !inGrid(column)) {
    FrontendLog().Warning("keyboard layout {}: key {} has no usable row and column", layoutName_, tag);
    return;
  }
  const ui::PlistValue* type = entry.Find(lk::kType);
  const std::string typeName = (type && type->IsString()) ? type->AsString() : lk::kDefaultType;
  // Any type name other than the toggle's, known or not, makes a plain key.
  const bool toggle = typeName == lk::kToggleType;
  auto adjust = Integer(entry, lk::kFontSizeAdjust).value_or(0);
  // An adjustment out of range is dropped, not clamped: 100 adds 100 points, 101 adds none.
  if (adjust < -lk::kMaxFontSizeAdjust || adjust > lk::kMaxFontSizeAdjust) adjust = 0;
  const auto colour = Integer(entry, lk::kKeyColor);
  const ui::Color keyColor = (colour && *colour >= 0 && *colour <= 0xFFFFFF) ? ColorFromRgb(*colour) : metrics_.keyColor;

  // No entry is added in the rest of this call, so the reference into entries_ stays valid.
  Entry& e = entries_.back();
  e.code = KeyCode(Code(entry, lk::kScanCode, tag), Code(entry, lk::kVirtualKey, tag), Modifiers(entry, tag));
  e.toggle = toggle;
  e.row = static_cast<int>(*row);
  e.column = static_cast<int>(*column);

  std::shared_ptr<ui::Button> button;
  if (toggle) {
    auto t = std::make_shared<ToggleButton>();
    t->SetBackgroundColor(keyColor);
    button = t;
  } else {
    auto k = std::make_shared<KeyButton>();
    k->SetKeyColor(keyColor);
    // A toggle only latches: its codes go out held around the next key. Were
    // its tap sent as a stroke too, that stroke would release the latch it
    // has just set.
    k->AddAction(ui::ControlEvent::TouchUpInside, [this](ui::Control& c) { KeyTapped(c); });
    button = k;
  }
  ui::Font font = button->TitleFont();
  font.size += static_cast<double>(adjust);
  button->SetTitleFont(font);
  const std::string image = Text(entry, lk::kImage);
  const std::string title = Text(entry, lk::kTitle);
  if (!image.empty()) {
    // An image the bundle cannot supply is still set, by its name and with a default size, and the
    // title is not used in its place.
    const auto img = bundle_.ImageNamed(image);
    if (auto* t = dynamic_cast<ToggleButton*>(button.get()))
      t->SetImage(img.value_or(ui::Image{image, {}}));
    else
      button->SetImage(img.value_or(ui::Image{image, {}}));
  } else if (!title.empty()) {
    button->SetTitle(title);
  } else {
    // The entry keeps its codes but gets no button, so it cannot be tapped and adds nothing to the
    // grid's size.
    FrontendLog().Warning("keyboard layout {}: key {} has neither image nor title", layoutName_, tag);
    return;
  }
  // From here on the tag is the only link from the button back to its entry.
  button->SetTag(tag);
  button->SetTitleColor(metrics_.textColor);
  AddSubview(button);
  keyButtons_.push_back(button);
  if (toggle) toggles_.push_back(std::static_pointer_cast<ToggleButton>(button));
  // Only keys that got a button count, so a rejected entry in row 200 does not stretch the
  // keyboard.
  highestRow_ = std::max(highestRow_, static_cast<int>(*row));
  highestColumn_ = std::max(highestColumn_, static_cast<int>(*column));
}

void DataDrivenKeyboardView::KeyTapped(ui::Control& sender) {
  auto* button = dynamic_cast<ui::Button*>(&sender);
  if (!button) throw InvalidCastError("a keyboard key's tap needs a button");
  // A headless front end has no input click to play.
  const int tag = button->Tag();
  // Checked before indexing, because entries_[tag] has no bounds check of its own.
  if (tag < 0 || static_cast<std::size_t>(tag) >= entries_.size()) return;
  if (sender_) sender_->SendKey(entries_[tag].code);
}

std::vector<KeyCode> DataDrivenKeyboardView::GetKeys() {
  std::vector<KeyCode> keys;
  // Walks the toggles only; their tags lead to the codes. A toggle stays on after being reported
  // until Reset or another tap changes it.
  for (const auto& t : toggles_)
    if (t->IsOn()) keys.push_back(entries_.at(static_cast<std::size_t>(t->Tag())).code);
  return keys;
}

void DataDrivenKeyboardView::Reset() {
  for (const auto& t : toggles_) t->SetIsOn(false);
}

// Searches by tag because positions in keyButtons_ shift: after one rejected entry, the button at
// position 1 may carry tag 2.
ui::Button* DataDrivenKeyboardView::KeyButtonWithTag(int tag) const {
  for (const auto& b : keyButtons_)
    if (b->Tag() == tag) return b.get();
  return nullptr;
}

int DataDrivenKeyboardView::AddSegment(const std::string& title, const std::optional<std::string>& imageName) {
  // The current count is the index just past the last segment, so inserting there appends.
  const int index = segments_->NumberOfSegments();
  std::optional<ui::Image> image;
  if (imageName) image = bundle_.ImageNamed(*imageName);
  if (image)
    segments_->InsertSegment(*image, index);
  else
    segments_->InsertSegment(title, index);
  // One key plus one gap, the same step LayoutSubviews multiplies by the segment count to get the
  // row's width.
  segments_->SetWidth(metrics_.keyWidth + metrics_.horizontalGap, index);
  segments_->SetHidden(false);
  segments_->SetTintColor(metrics_.keyColor);
  SetNeedsLayout();
  LayoutIfNeeded();
  return index;
}

void DataDrivenKeyboardView::SelectSegment(int index) { segments_->SetSelectedIndex(index); }

void DataDrivenKeyboardView::SetShowDismiss(bool show) {
  showDismiss_ = show;
  // Testing dismiss_ along with the flag means that repeated calls with the same value add no
  // second button and remove none twice.
  if (show && !dismiss_) {
    dismiss_ = std::make_shared<DismissButton>(metrics_.textColor);
    dismiss_->SetTitle("\u2715");
    dismiss_->AddAction(ui::ControlEvent::TouchUpInside, [this](ui::Control&) { DismissRequested.Raise({this}); });
    AddSubview(dismiss_);
  } else if (!show && dismiss_) {
    dismiss_->RemoveFromSuperview();
    dismiss_.reset();
  }
  SetNeedsLayout();
}

// With the dismiss button shown, the height is that of the grid between two top margins. With the
// default metrics and a highest row of 1 that is 2 * 6 + 2 * 40 + 1 * 40 = 132; without the button
// it is the bar's 28 + 0.
double DataDrivenKeyboardView::PreferredHeight() const {
  if (!showDismiss_) return metrics_.barHeight + metrics_.barExtra;
  return 2 * metrics_.topMargin + (highestRow_ + 1) * metrics_.keyHeight + highestRow_ * metrics_.verticalGap;
}

void DataDrivenKeyboardView::LayoutSubviews() {
  // The keyboard spans the window once it is in one; before that its own width has to do.
  const ui::Window* window = GetWindow();
  const double width = window ? window->Bounds().Width() : Bounds().Width();
  const ui::Rect frame{Frame().origin, {width, PreferredHeight()}};
  if (frame != Frame()) SetFrame(frame);

  const KeyboardMetrics& m = metrics_;
  double left = m.leftMargin;
  // Gaps lie only between columns, one fewer than the columns. At width 400 with the default
  // metrics and a highest column of 2, the grid is 3 * 40 + 2 * 40 = 200 wide and starts at 100.
  if (m.centred)
    left = (width - ((highestColumn_ + 1) * m.keyWidth + highestColumn_ * m.horizontalGap)) / 2;
  for (const auto& button : keyButtons_) {
    const Entry& e = entries_.at(static_cast<std::size_t>(button->Tag()));
    button->SetFrame({left + e.column * (m.keyWidth + m.horizontalGap), m.topMargin + e.row * (m.keyHeight + m.verticalGap),
                      m.keyWidth, m.keyHeight});
  }
  const double segmentsWidth = segments_->NumberOfSegments() * (m.keyWidth + m.horizontalGap);
  // The row ends one key width short of the right-hand margin, which leaves the place where the
  // dismiss button goes.
  segments_->SetFrame({width - segmentsWidth - m.leftMargin - m.keyWidth, m.topMargin, segmentsWidth, m.keyHeight});
  if (dismiss_) {
    dismiss_->SetFrame({width - m.keyWidth - m.leftMargin, m.topMargin, m.keyWidth, m.keyHeight});
    // Laid out now so that its rounding follows the height just set.
    dismiss_->LayoutIfNeeded();
  }
}

bool DataDrivenKeyboardView::InLandscape() const {
  DeviceOrientation o = ui::Device::Current().Orientation();
  // A device laid flat keeps the metrics of the way it was last held.
  if (!IsRealOrientation(o)) o = lastRealOrientation_;
  return o == DeviceOrientation::LandscapeLeft || o == DeviceOrientation::LandscapeRight;
}

void DataDrivenKeyboardView::OrientationChanged() {
  const DeviceOrientation now = ui::Device::Current().Orientation();
  if (!IsRealOrientation(now)) return;
  ui::PlistValue layout;
  try {
    // Loaded before any key is removed, so a failure leaves the present keys whole.
    layout = LoadLayout();
  } catch (const KorviError& e) {
    // The keys built before stay: a keyboard that turned is better than none.
    FrontendLog().Error("keyboard layout {} could not be loaded again: {}", layoutName_, e.what());
    return;
  }
  // Superview, keyButtons_ and toggles_ each refer to the old buttons, so all three let go before
  // Build adds new ones. Latched toggles are not carried over.
  for (const auto& button : keyButtons_) button->RemoveFromSuperview();
  keyButtons_.clear();
  toggles_.clear();
  // Set before Build, whose InLandscape falls back on it if the device reads as flat by then.
  lastRealOrientation_ = now;
  Build(std::move(layout));
  SetNeedsLayout();
  LayoutIfNeeded();
}

}  // namespace korvi
