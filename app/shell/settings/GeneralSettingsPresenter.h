// The general settings as a toolkit-free page model: the recent lists' size
// and the four switches, each with whether the user may change it. A view
// shows what it reads here and hands every user change back; the presenter
// applies the page's rules and stores all five settings at once, as the
// general page does. Blanking the host screen holds host input suppression on
// (on and not changeable), also when the page opens.
//
// Threads: main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "app/shell/settings/AppSettings.h"
#include "app/shell/settings/SettingsTexts.h"

namespace korvi {

class GeneralSettingsPresenter {
 public:
  struct SwitchState {
    bool on = false;
    bool enabled = true;
  };

  // settings null: AppSettings::Instance(). Reads the stored settings.
  explicit GeneralSettingsPresenter(AppSettings* settings = nullptr);

  // Called after every change the presenter made, so a view shows the rows
  // again (a switch may have changed another's state).
  std::function<void()> Changed;

  int32_t ListSize() const { return list_size_; }
  static int32_t MinimumListSize();
  static int32_t MaximumListSize();
  SwitchState Switch(settings_text::GeneralSwitch which) const;

  // A user's changes; a size outside the range is taken as its nearest end.
  void SetListSize(int32_t size);
  void SetSwitch(settings_text::GeneralSwitch which, bool on);
  // Reads the stored settings again (another program may have changed them).
  void Reload();

 private:
  AppSettings& Settings() const;
  void FollowBlankHostScreen();
  void Save();

  AppSettings* settings_;
  int32_t list_size_ = 0;
  std::array<SwitchState, settings_text::kGeneralSwitchCount> switches_{};
};

}  // namespace korvi
