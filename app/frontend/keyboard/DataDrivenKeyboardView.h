// An on-screen keyboard drawn by the app for the keys the system keyboard
// lacks (function keys, navigation keys, key combinations). Its keys, their
// grid places, labels and codes come from a layout: a property list of the
// app bundle named by the caller. A key tap sends the key's codes, with its
// modifiers, as one stroke through the session's KeyStrokeSender; toggle keys
// latch like modifier keys, which makes the keyboard a modifier source.
//
// The keyboard rebuilds itself in place when the device turns (face up and
// face down do not count). Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/frontend/keyboard/DismissButton.h"
#include "app/frontend/keyboard/KeyboardMetrics.h"
#include "app/frontend/keys/IModifierKeySource.h"
#include "app/frontend/keys/KeyCode.h"
#include "app/frontend/keys/ToggleButton.h"
#include "foundation/core/Event.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/ValueControls.h"
#include "platform/ui/View.h"

namespace korvi {

class KeyStrokeSender;
class DataDrivenKeyboardView;

struct SegmentSelectedArgs {
  DataDrivenKeyboardView* sender = nullptr;
  int index = 0;
};
struct DismissRequestedArgs {
  DataDrivenKeyboardView* sender = nullptr;
};

class DataDrivenKeyboardView final : public ui::View, public IModifierKeySource {
 public:
  // Builds the keyboard of the layout `layoutName` (a property list of the
  // bundle) and registers it with `sender` (may be null; must outlive the
  // keyboard). A missing layout throws IoError naming it; a layout that is
  // not a property-list dictionary throws FormatError.
  static std::shared_ptr<DataDrivenKeyboardView> Create(const std::string& layoutName, KeyStrokeSender* sender,
                                                        bool showDismiss,
                                                        const ui::Bundle& bundle = ui::Bundle::Main());
  ~DataDrivenKeyboardView() override;

  // Appends a segment (the bundle image `imageName` when it exists, else the
  // title) to the row above the keys and shows the row; returns its index.
  int AddSegment(const std::string& title, const std::optional<std::string>& imageName = std::nullopt);
  // Selects a segment without raising SegmentSelected.
  void SelectSegment(int index);

  // Key taps play the system's input click.
  static constexpr bool EnableInputClicksWhenVisible() { return true; }

  bool ShowDismiss() const { return showDismiss_; }
  void SetShowDismiss(bool show);

  // The toggle keys that are on, as their entries' codes, in entry order.
  std::vector<KeyCode> GetKeys() override;
  // Turns every toggle key off.
  void Reset() override;

  Event<SegmentSelectedArgs> SegmentSelected;
  Event<DismissRequestedArgs> DismissRequested;

  // What the keyboard shows, for its owner and for checks.
  const std::string& LayoutName() const { return layoutName_; }
  const KeyboardMetrics& Metrics() const { return metrics_; }
  // Every key button in entry order; a button's tag is its entry's index.
  const std::vector<std::shared_ptr<ui::Button>>& KeyButtons() const { return keyButtons_; }
  const std::vector<std::shared_ptr<ToggleButton>>& ToggleButtons() const { return toggles_; }
  ui::SegmentedControl& Segments() const { return *segments_; }
  DismissButton* GetDismissButton() const { return dismiss_.get(); }
  // The key button of entry `tag`, or null when that entry got none.
  ui::Button* KeyButtonWithTag(int tag) const;
  // The height the keyboard takes: the key grid with the dismiss button, the bar without.
  double PreferredHeight() const;

  void LayoutSubviews() override;

  // Use Create.
  DataDrivenKeyboardView(std::string layoutName, KeyStrokeSender* sender, bool showDismiss, ui::Bundle bundle);

 private:
  struct Entry {
    KeyCode code;
    bool toggle = false;
    int row = 0;
    int column = 0;
  };

  // The layout file as a dictionary; IoError when missing, FormatError when no dictionary.
  ui::PlistValue LoadLayout() const;
  // Reads metrics and key buttons from the layout.
  void Build(ui::PlistValue layout);
  void ReadKeys(const ui::PlistValue& keys);
  void AddKey(int tag, const ui::PlistValue& entry);
  void KeyTapped(ui::Control& sender);
  void OrientationChanged();
  bool InLandscape() const;

  const std::string layoutName_;
  KeyStrokeSender* const sender_;
  const ui::Bundle bundle_;
  bool showDismiss_;
  ui::DeviceOrientation lastRealOrientation_ = ui::DeviceOrientation::Portrait;

  ui::PlistValue layout_;
  KeyboardMetrics metrics_;
  std::vector<Entry> entries_;  // by tag
  std::vector<std::shared_ptr<ui::Button>> keyButtons_;
  std::vector<std::shared_ptr<ToggleButton>> toggles_;
  int highestRow_ = 0;
  int highestColumn_ = 0;
  std::shared_ptr<ui::SegmentedControl> segments_;
  std::shared_ptr<DismissButton> dismiss_;
  // Last, so it ends first: no orientation change reaches a keyboard being torn down.
  Subscription orientationSubscription_;
};

}  // namespace korvi
