// The app's general settings: the size of each recent list and four
// switches, kept in the standard user defaults. The defaults are registered,
// not written: a stored value wins, the registered default answers otherwise.
//
// Threads: any; the user defaults lock for themselves.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/userdefaults/UserDefaults.h"

namespace korvi {

class AppSettings {
 public:
  // Over the standard user defaults of the current application-data folder.
  static AppSettings& Instance();
  // Over the given user defaults (tests, a second store).
  explicit AppSettings(std::shared_ptr<UserDefaults> defaults);

  // The stored text parsed as a decimal number; a stored text that is not one
  // throws FormatError.
  int32_t MaximumListSize() const;
  // Stored as decimal text and written to the disk at once.
  void SetMaximumListSize(int32_t size);
  bool ManageVisualEffects() const { return GetBool(kManageVisualEffects); }
  void SetManageVisualEffects(bool on) { SetBool(kManageVisualEffects, on); }
  bool SuppressHostInput() const { return GetBool(kSuppressHostInput); }
  void SetSuppressHostInput(bool on) { SetBool(kSuppressHostInput, on); }
  bool BlankHostScreen() const { return GetBool(kBlankHostScreen); }
  void SetBlankHostScreen(bool on) { SetBool(kBlankHostScreen, on); }
  bool FormsAuthAutoLogon() const { return GetBool(kFormsAuthAutoLogon); }
  void SetFormsAuthAutoLogon(bool on) { SetBool(kFormsAuthAutoLogon, on); }

  // The registered value of a key, as stored (text or boolean).
  static UserDefaults::Value RegisteredDefault(std::string_view key);

 private:
  enum Switch { kManageVisualEffects, kSuppressHostInput, kBlankHostScreen, kFormsAuthAutoLogon };
  AppSettings() = default;
  std::shared_ptr<UserDefaults> Defaults() const;
  bool GetBool(Switch which) const;
  void SetBool(Switch which, bool on);

  std::shared_ptr<UserDefaults> defaults_;  // null: the standard store of the moment
};

}  // namespace korvi
