// The settings facade: the store in use, the settings version, and the
// installation's identity (a GUID and a six-digit client number, each made
// once and kept in the store).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/settings/ConfigBackend.h"
#include "foundation/text/Guid.h"
#include "foundation/text/VersionNumber.h"

namespace korvi {

// Fixed key texts of the settings this library keeps.
namespace config_key {
constexpr std::string_view kLogLevel = "LogLevel";
constexpr std::string_view kModuleMask = "LogModuleMask";
constexpr std::string_view kInstallationId = "InstallationId";
constexpr std::string_view kClientNumber = "ClientNumber";
// Triples are stored under prefix + suffix; the prefixes are filled with one
// value each ({0}).
constexpr std::string_view kPlatformTriplePrefix = "Platform.{0}.";
constexpr std::string_view kSettingsTriplePrefix = "Settings.{0}.";
constexpr std::string_view kTripleSuffixes[3] = {"First", "Second", "Third"};
}  // namespace config_key

class ConfigStore {
 public:
  // The store in use; a NullConfigBackend until the app installs its own. Set
  // once at start-up, before other threads use it; an empty pointer is kept
  // as given and fails on use.
  static std::shared_ptr<IConfigBackend> Backend();
  static void SetBackend(std::shared_ptr<IConfigBackend> backend);
  // The store in use for an operation; InvalidOperationError when none is set.
  static std::shared_ptr<IConfigBackend> Store();

  // The settings version of this program: 1.1.1 unless one was set.
  static VersionNumber Version();
  // nullopt forgets the version; the next read makes 1.1.1 again.
  static void SetVersion(std::optional<VersionNumber> version);

  // The identity's read-make-store sequences run inside the store's
  // BeginUpdate/EndUpdate, so processes sharing the store make one identity.
  //
  // The installation's GUID: made, stored and returned on first use (also when
  // an empty text is stored). A stored text that is not a GUID throws
  // FormatError and changes nothing.
  static Guid InstallationId();
  static void SetInstallationId(const Guid& id);

  // A new uniformly random number from 100000 to 999999 as decimal text.
  static std::string NewClientNumber();
  // The client number: made, stored and returned on first use (also when an
  // empty text is stored); afterwards the stored text unchanged.
  static std::string ClientNumber();
  static void SetClientNumber(std::string_view number);

  // Store three texts under one key prefix and the three suffixes. The
  // platform prefix holds the platform's fixed code (read at every call;
  // InvalidOperationError when no platform facts are installed), the settings
  // prefix the settings version.
  static void StorePlatformTriple(std::string_view first, std::string_view second, std::string_view third);
  static void StoreTriple(std::string_view first, std::string_view second, std::string_view third);
};

}  // namespace korvi
