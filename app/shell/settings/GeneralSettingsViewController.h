// The general settings page: the recent lists' size on a stepper with its
// label, and the four switches. Every change saves all five settings at once.
// Blanking the host screen turns host input suppression on and holds it
// there (the switch is on and disabled), also when the page opens.
// Its view comes from the interface file kInterfaceName. Main thread only.
#pragma once

#include <memory>

#include "app/shell/settings/AppSettings.h"
#include "platform/ui/Label.h"
#include "platform/ui/ValueControls.h"
#include "platform/ui/ViewController.h"

namespace korvi {

class GeneralSettingsViewController : public ui::ViewController {
 public:
  static constexpr const char* kInterfaceName = "GeneralSettings";

  // settings null: AppSettings::Instance().
  explicit GeneralSettingsViewController(AppSettings* settings = nullptr);

  ui::Stepper* MaximumListSizeStepper() const { return stepper_.get(); }
  ui::Label* MaximumListSizeDisplay() const { return size_label_.get(); }
  ui::Switch* ManageVisualEffectsEntry() const { return visual_effects_.get(); }
  ui::Switch* SuppressHostInputEntry() const { return suppress_input_.get(); }
  ui::Switch* BlankHostScreenEntry() const { return blank_screen_.get(); }
  ui::Switch* FormsAuthAutoLogonEntry() const { return auto_logon_.get(); }

  void ViewDidLoad() override;

  // Actions of the controls.
  void MaximumListSizeChanged();
  void ManageVisualEffectsValueChanged();
  void SuppressHostInputChanged();
  void BlankHostScreenChanged();
  void FormsAuthAutoLogonValueChanged();

 private:
  friend struct GeneralSettingsInterface;
  AppSettings& Settings() const;
  void LoadControls();
  void FollowBlankHostScreen();
  void UpdateListSizeLabel();
  void Save();

  AppSettings* settings_;
  std::shared_ptr<ui::Stepper> stepper_;
  std::shared_ptr<ui::Label> size_label_;
  std::shared_ptr<ui::Switch> visual_effects_;
  std::shared_ptr<ui::Switch> suppress_input_;
  std::shared_ptr<ui::Switch> blank_screen_;
  std::shared_ptr<ui::Switch> auto_logon_;
};

}  // namespace korvi
