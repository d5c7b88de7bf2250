/*
 * Moves the log level and module mask between the settings store and Logger's global values, as
 * decimal text.
 */
#include "foundation/logging/LogConfiguration.h"

#include <string>

#include "foundation/settings/ConfigStore.h"
#include "foundation/text/InvariantNumbers.h"
#include "foundation/logging/Logger.h"

namespace korvi {

void LogConfiguration::Load() {
  const auto backend = ConfigStore::Store();
  const auto level = backend->GetString(config_key::kLogLevel);
  // A missing value still lets errors through, whereas an unreadable one such as "abc" silences
  // every level.
  Logger::SetLevel(level ? TryParseInt32(*level).value_or(0) : kLogError);
  const auto mask = backend->GetString(config_key::kModuleMask);
  // Bits 0x100 and 0x200 together are stored as "768".
  Logger::SetModuleMask(mask ? TryParseUInt64(*mask).value_or(0) : 0);
}

void LogConfiguration::SaveLevel() {
  ConfigStore::Store()->SetString(config_key::kLogLevel, std::to_string(Logger::Level()));
}

void LogConfiguration::SaveModuleMask() {
  ConfigStore::Store()->SetString(config_key::kModuleMask, std::to_string(Logger::ModuleMask()));
}

}  // namespace korvi
