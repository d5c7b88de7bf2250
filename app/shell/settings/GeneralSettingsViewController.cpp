/*
 * Runs the general settings page with its controls as the only working copy of the values. Build
 * creates the controls and binds them to the page's fields and actions, ViewDidLoad fills them
 * from the settings, and from then on each action refreshes the size label and saves. Since Save
 * writes back whatever the five controls show, they must be built and loaded before an action
 * runs.
 */
#include "app/shell/settings/GeneralSettingsViewController.h"

#include <fmt/format.h>

#include <cmath>
#include <mutex>

#include "app/shell/launch/ShellTexts.h"
#include "app/shell/settings/SettingsTexts.h"
#include "platform/ui/InterfaceFiles.h"

namespace korvi {

// The page's interface file: the stepper and its label, then the four
// switches, each wired to its action.
struct GeneralSettingsInterface {
  static std::shared_ptr<ui::View> Build(ui::ViewController* owner) {
    auto root = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 400));
    auto stepper = std::make_shared<ui::Stepper>();
    stepper->SetFrame({200, 20, 94, 29});
    stepper->SetRange(shell_text::kListSizeMinimum, shell_text::kListSizeMaximum);
    stepper->SetStepValue(shell_text::kListSizeStep);
    auto label = std::make_shared<ui::Label>(ui::Rect(20, 20, 170, 29));
    root->AddSubview(stepper);
    root->AddSubview(label);
    std::shared_ptr<ui::Switch> switches[4];
    for (int i = 0; i < 4; ++i) {
      switches[i] = std::make_shared<ui::Switch>();
      // Rows are 50 apart from 70 down, so the switches sit at 70, 120, 170 and 220, each level
      // with its caption.
      switches[i]->SetFrame({250, 70.0 + 50 * i, ui::Switch::kSize.width, ui::Switch::kSize.height});
      auto caption = std::make_shared<ui::Label>(ui::Rect(20, 70.0 + 50 * i, 220, ui::Switch::kSize.height));
      caption->SetText(std::string(settings_text::kGeneralSwitchCaptions[static_cast<std::size_t>(i)]));
      root->AddSubview(caption);
      root->AddSubview(switches[i]);
    }
    // The order of the indexes is a contract with kGeneralSwitchCaptions: caption i is drawn
    // beside switch i, so moving an entry in one place means moving it in the captions, these
    // fields and the wiring below. An owner of another type gets the view with nothing bound.
    if (auto* page = dynamic_cast<GeneralSettingsViewController*>(owner)) {
      page->stepper_ = stepper;
      page->size_label_ = label;
      page->visual_effects_ = switches[0];
      page->suppress_input_ = switches[1];
      page->blank_screen_ = switches[2];
      page->auto_logon_ = switches[3];
      // Ties a control's value change to a member function of the page. The page is captured as a
      // plain pointer, since it owns the controls and a shared one would keep both alive for good.
      auto wire = [page](ui::Control& control, void (GeneralSettingsViewController::*action)()) {
        control.AddAction(ui::ControlEvent::ValueChanged, [page, action](ui::Control&) { (page->*action)(); });
      };
      wire(*stepper, &GeneralSettingsViewController::MaximumListSizeChanged);
      wire(*switches[0], &GeneralSettingsViewController::ManageVisualEffectsValueChanged);
      wire(*switches[1], &GeneralSettingsViewController::SuppressHostInputChanged);
      wire(*switches[2], &GeneralSettingsViewController::BlankHostScreenChanged);
      wire(*switches[3], &GeneralSettingsViewController::FormsAuthAutoLogonValueChanged);
    }
    return root;
  }

  static void Register() {
    static std::once_flag once;
    std::call_once(once, [] { ui::InterfaceFiles::Register(GeneralSettingsViewController::kInterfaceName, &Build); });
  }
};

GeneralSettingsViewController::GeneralSettingsViewController(AppSettings* settings)
    : ViewController(kInterfaceName), settings_(settings) {
  GeneralSettingsInterface::Register();
}

AppSettings& GeneralSettingsViewController::Settings() const {
  return settings_ != nullptr ? *settings_ : AppSettings::Instance();
}

void GeneralSettingsViewController::ViewDidLoad() {
  ViewController::ViewDidLoad();
  // The controls come first because the label's text is made from the stepper's value.
  LoadControls();
  UpdateListSizeLabel();
}

void GeneralSettingsViewController::LoadControls() {
  AppSettings& settings = Settings();
  stepper_->SetValue(settings.MaximumListSize());
  visual_effects_->SetOn(settings.ManageVisualEffects());
  suppress_input_->SetOn(settings.SuppressHostInput());
  blank_screen_->SetOn(settings.BlankHostScreen());
  auto_logon_->SetOn(settings.FormsAuthAutoLogon());
  // A blanked host screen with the host's input still live would let the
  // host's user work unseen: the page shows input suppression held on.
  if (blank_screen_->On()) FollowBlankHostScreen();
}

// Blank on gives suppression on and locked; blank off gives suppression off and free again,
// whatever it was before blanking. That is why LoadControls calls this only when blanking is on:
// otherwise a stored suppression without blanking would be shown as off.
void GeneralSettingsViewController::FollowBlankHostScreen() {
  suppress_input_->SetOn(blank_screen_->On());
  suppress_input_->SetEnabled(!blank_screen_->On());
}

// The stepper holds a floating value, and the fraction is dropped: 7.9 shows as 7. Save cuts it
// the same way, so the label and the stored size agree.
void GeneralSettingsViewController::UpdateListSizeLabel() {
  size_label_->SetText(fmt::format(fmt::runtime(shell_text::kListSizeLabelFormat),
                                   static_cast<int32_t>(std::trunc(stepper_->Value()))));
}

// Writes all five values whichever one changed, so a setting altered elsewhere since the page
// loaded is overwritten with what the control shows.
void GeneralSettingsViewController::Save() {
  AppSettings& settings = Settings();
  settings.SetMaximumListSize(static_cast<int32_t>(std::trunc(stepper_->Value())));
  settings.SetManageVisualEffects(visual_effects_->On());
  settings.SetSuppressHostInput(suppress_input_->On());
  settings.SetBlankHostScreen(blank_screen_->On());
  settings.SetFormsAuthAutoLogon(auto_logon_->On());
}

void GeneralSettingsViewController::MaximumListSizeChanged() {
  UpdateListSizeLabel();
  Save();
}
// The size is untouched by a switch, so the label only gets its present text again; the saving is
// what counts here.
void GeneralSettingsViewController::ManageVisualEffectsValueChanged() {
  UpdateListSizeLabel();
  Save();
}
void GeneralSettingsViewController::SuppressHostInputChanged() {
  UpdateListSizeLabel();
  Save();
}
void GeneralSettingsViewController::FormsAuthAutoLogonValueChanged() {
  UpdateListSizeLabel();
  Save();
}
void GeneralSettingsViewController::BlankHostScreenChanged() {
  // Must come before Save, so that the suppression state forced by blanking is stored together
  // with it.
  FollowBlankHostScreen();
  UpdateListSizeLabel();
  Save();
}

}  // namespace korvi
