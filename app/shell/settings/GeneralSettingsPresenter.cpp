#include "app/shell/settings/GeneralSettingsPresenter.h"

#include <algorithm>

#include "app/shell/launch/ShellTexts.h"
#include "app/shell/sessions/SessionList.h"
#include "app/shell/ShellLog.h"
#include "foundation/core/KorviError.h"

namespace korvi {

namespace text = settings_text;

GeneralSettingsPresenter::GeneralSettingsPresenter(AppSettings* settings) : settings_(settings) { Reload(); }

AppSettings& GeneralSettingsPresenter::Settings() const {
  return settings_ != nullptr ? *settings_ : AppSettings::Instance();
}

int32_t GeneralSettingsPresenter::MinimumListSize() { return static_cast<int32_t>(shell_text::kListSizeMinimum); }
int32_t GeneralSettingsPresenter::MaximumListSize() { return static_cast<int32_t>(shell_text::kListSizeMaximum); }

GeneralSettingsPresenter::SwitchState GeneralSettingsPresenter::Switch(text::GeneralSwitch which) const {
  if (which < 0 || which >= text::kGeneralSwitchCount) throw InvalidArgumentError("no such general switch");
  return switches_[static_cast<std::size_t>(which)];
}

void GeneralSettingsPresenter::Reload() {
  AppSettings& settings = Settings();
  try {
    list_size_ = std::clamp(settings.MaximumListSize(), MinimumListSize(), MaximumListSize());
  } catch (const FormatError& e) {
    // The settings file is the user's to edit: a size that is not a number
    // shows the default rather than failing the page; a change stores a good one.
    ShellLog().Warning("The stored list size is not used: {0}", e.what());
    list_size_ = ParseInt32(shell_text::kDefaultMaximumListSize).value_or(MinimumListSize());
  }
  switches_[text::kManageVisualEffectsSwitch] = {settings.ManageVisualEffects(), true};
  switches_[text::kSuppressHostInputSwitch] = {settings.SuppressHostInput(), true};
  switches_[text::kBlankHostScreenSwitch] = {settings.BlankHostScreen(), true};
  switches_[text::kFormsAuthAutoLogonSwitch] = {settings.FormsAuthAutoLogon(), true};
  // A blanked host screen with the host's input still live would let the
  // host's user work unseen: input suppression is held on beside it.
  if (switches_[text::kBlankHostScreenSwitch].on) FollowBlankHostScreen();
}

void GeneralSettingsPresenter::FollowBlankHostScreen() {
  const bool blank = switches_[text::kBlankHostScreenSwitch].on;
  switches_[text::kSuppressHostInputSwitch] = {blank, !blank};
}

void GeneralSettingsPresenter::SetListSize(int32_t size) {
  list_size_ = std::clamp(size, MinimumListSize(), MaximumListSize());
  Save();
}

void GeneralSettingsPresenter::SetSwitch(text::GeneralSwitch which, bool on) {
  if (which < 0 || which >= text::kGeneralSwitchCount) throw InvalidArgumentError("no such general switch");
  SwitchState& state = switches_[static_cast<std::size_t>(which)];
  // A switch held by a rule keeps its state whatever a view sends.
  if (!state.enabled) {
    if (Changed) Changed();
    return;
  }
  state.on = on;
  if (which == text::kBlankHostScreenSwitch) FollowBlankHostScreen();
  Save();
}

void GeneralSettingsPresenter::Save() {
  AppSettings& settings = Settings();
  settings.SetMaximumListSize(list_size_);
  settings.SetManageVisualEffects(switches_[text::kManageVisualEffectsSwitch].on);
  settings.SetSuppressHostInput(switches_[text::kSuppressHostInputSwitch].on);
  settings.SetBlankHostScreen(switches_[text::kBlankHostScreenSwitch].on);
  settings.SetFormsAuthAutoLogon(switches_[text::kFormsAuthAutoLogonSwitch].on);
  if (Changed) Changed();
}

}  // namespace korvi
