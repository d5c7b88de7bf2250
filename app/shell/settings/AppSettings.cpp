/*
 * Reads and writes the shell's settings in a user defaults store, the list size as text and the
 * switches as booleans. A value that is missing or of another type reads as its built-in default,
 * and each write is followed at once by Synchronize. An instance without a store of its own asks
 * for the standard one at each access.
 */
#include "app/shell/settings/AppSettings.h"

#include <fmt/format.h>

#include <array>
#include <string>

#include "app/shell/launch/ShellTexts.h"
#include "app/shell/sessions/SessionList.h"
#include "foundation/core/KorviError.h"

namespace korvi {

namespace {

namespace text = shell_text;

// Both arrays are indexed by Switch, so their order must match that enum and each other.
constexpr std::array<std::string_view, 4> kSwitchKeys = {text::kManageVisualEffectsKey, text::kSuppressHostInputKey,
                                                         text::kBlankHostScreenKey, text::kFormsAuthAutoLogonKey};
constexpr std::array<bool, 4> kSwitchDefaults = {true, false, false, true};

}  // namespace

AppSettings& AppSettings::Instance() {
  static AppSettings instance;
  return instance;
}

AppSettings::AppSettings(std::shared_ptr<UserDefaults> defaults) : defaults_(std::move(defaults)) {
  if (!defaults_) throw InvalidArgumentError("AppSettings needs user defaults");
}

std::shared_ptr<UserDefaults> AppSettings::Defaults() const { return defaults_ ? defaults_ : UserDefaults::Standard(); }

UserDefaults::Value AppSettings::RegisteredDefault(std::string_view key) {
  if (key == text::kMaximumListSizeKey) return std::string(text::kDefaultMaximumListSize);
  for (std::size_t i = 0; i < kSwitchKeys.size(); ++i)
    if (key == kSwitchKeys[i]) return kSwitchDefaults[i];
  // A key not listed here has no default and gives a null value, not an error.
  return nullptr;
}

int32_t AppSettings::MaximumListSize() const {
  const auto stored = Defaults()->ObjectForKey(text::kMaximumListSizeKey);
  const std::string value = stored && stored->is_string() ? stored->get<std::string>()
                                                          : std::string(text::kDefaultMaximumListSize);
  const auto size = ParseInt32(value);
  // The default covers only a missing or non-text value. Stored text such as "abc" throws instead.
  if (!size) throw FormatError("the stored list size is not a number");
  return *size;
}

void AppSettings::SetMaximumListSize(int32_t size) {
  const auto defaults = Defaults();
  defaults->SetString(text::kMaximumListSizeKey, fmt::format(fmt::runtime(text::kListSizeFormat), size));
  defaults->Synchronize();
}

bool AppSettings::GetBool(Switch which) const {
  const auto stored = Defaults()->ObjectForKey(kSwitchKeys[which]);
  // Text such as "true" is not a boolean, so it counts as not set and the default applies.
  if (stored && stored->is_boolean()) return stored->get<bool>();
  return kSwitchDefaults[which];
}

// Written to the disk at once: no platform here writes the defaults out later.
void AppSettings::SetBool(Switch which, bool on) {
  const auto defaults = Defaults();
  defaults->SetObject(kSwitchKeys[which], on);
  defaults->Synchronize();
}

}  // namespace korvi
