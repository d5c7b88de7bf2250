/*
 * Holds the process-wide settings state: the installed store, the settings version and the lock
 * for identity changes. Reads of the installation id and client number take that lock, then the
 * store's update bracket, and make a value only when no text is stored. The triples are written
 * under the same lock, with keys built from the platform code or the version.
 */
#include "foundation/settings/ConfigStore.h"

#include <atomic>
#include <fmt/format.h>
#include <mutex>
#include <random>

#include "foundation/text/GuidText.h"
#include "foundation/core/KorviError.h"
#include "foundation/platform/PlatformFacts.h"

namespace korvi {
namespace {

// The range of client numbers: always six decimal digits.
constexpr int32_t kClientNumberMin = 100000;
constexpr int32_t kClientNumberMax = 999999;

constexpr VersionNumber kDefaultVersion{1, 1, 1};

// A function-local static is made on first use, so other static initializers can call this safely.
// Loading the atomic pointer gives the caller shared ownership, so a replaced store lives until
// its last user lets go.
std::atomic<std::shared_ptr<IConfigBackend>>& InstalledBackend() {
  static std::atomic<std::shared_ptr<IConfigBackend>> backend{std::make_shared<NullConfigBackend>()};
  return backend;
}

// Has its own mutex because StoreTriple calls Version() while holding the identity lock, and
// locking one std::mutex twice on a thread is undefined behaviour.
struct VersionState {
  std::mutex lock;
  std::optional<VersionNumber> version;
};

VersionState& TheVersion() {
  static VersionState state;
  return state;
}

// Guards the read-make-store sequences of the installation id and client number.
std::mutex& IdentityLock() {
  static std::mutex lock;
  return lock;
}

// Holds the store's update bracket, so that two processes starting together
// make the identity once.
class UpdateScope {
 public:
  // Keeps its own pointer, so EndUpdate reaches the store that got BeginUpdate even if another is
  // installed meanwhile. If BeginUpdate throws, the destructor does not run and no EndUpdate
  // follows.
  explicit UpdateScope(std::shared_ptr<IConfigBackend> backend) : backend_(std::move(backend)) {
    backend_->BeginUpdate();
  }
  ~UpdateScope() { backend_->EndUpdate(); }
  UpdateScope(const UpdateScope&) = delete;
  UpdateScope& operator=(const UpdateScope&) = delete;
  IConfigBackend* operator->() const { return backend_.get(); }

 private:
  std::shared_ptr<IConfigBackend> backend_;
};

// Fetches the store once, so all three texts go to the same one. A prefix "Platform.2." gives the
// keys "Platform.2.First", "Platform.2.Second" and "Platform.2.Third".
void StoreUnderPrefix(const std::string& prefix, std::string_view first, std::string_view second,
                      std::string_view third) {
  const auto backend = ConfigStore::Store();
  backend->SetString(prefix + std::string(config_key::kTripleSuffixes[0]), first);
  backend->SetString(prefix + std::string(config_key::kTripleSuffixes[1]), second);
  backend->SetString(prefix + std::string(config_key::kTripleSuffixes[2]), third);
}

}  // namespace

std::shared_ptr<IConfigBackend> ConfigStore::Backend() { return InstalledBackend().load(); }

void ConfigStore::SetBackend(std::shared_ptr<IConfigBackend> backend) { InstalledBackend().store(std::move(backend)); }

std::shared_ptr<IConfigBackend> ConfigStore::Store() {
  // One load serves both the check and the return, so a concurrent SetBackend cannot slip an empty
  // pointer in between.
  auto backend = Backend();
  if (!backend) throw InvalidOperationError("no settings store is installed");
  return backend;
}

VersionNumber ConfigStore::Version() {
  auto& state = TheVersion();
  std::lock_guard guard(state.lock);
  if (!state.version) state.version = kDefaultVersion;
  return *state.version;
}

void ConfigStore::SetVersion(std::optional<VersionNumber> version) {
  auto& state = TheVersion();
  std::lock_guard guard(state.lock);
  state.version = version;
}

Guid ConfigStore::InstallationId() {
  // The mutex covers this process's threads, the bracket other processes. Locals are destroyed in
  // reverse order, so the bracket closes before the mutex is released.
  std::lock_guard guard(IdentityLock());
  const UpdateScope backend(Store());
  const auto stored = backend->GetString(config_key::kInstallationId);
  if (!stored || stored->empty()) {
    const Guid id = NewRandomGuid();
    backend->SetString(config_key::kInstallationId, GuidToText(id));
    return id;
  }
  return ParseGuid(*stored);
}

void ConfigStore::SetInstallationId(const Guid& id) {
  std::lock_guard guard(IdentityLock());
  Store()->SetString(config_key::kInstallationId, GuidToText(id));
}

std::string ConfigStore::NewClientNumber() {
  std::random_device seed;
  std::mt19937 generator(seed());
  // Both bounds are inclusive, so 999999 can occur. The generator is local to the call, which is
  // why no lock is needed.
  std::uniform_int_distribution<int32_t> digits(kClientNumberMin, kClientNumberMax);
  return std::to_string(digits(generator));
}

std::string ConfigStore::ClientNumber() {
  std::lock_guard guard(IdentityLock());
  const UpdateScope backend(Store());
  auto stored = backend->GetString(config_key::kClientNumber);
  if (!stored || stored->empty()) {
    std::string number = NewClientNumber();
    backend->SetString(config_key::kClientNumber, number);
    return number;
  }
  return std::move(*stored);
}

void ConfigStore::SetClientNumber(std::string_view number) {
  std::lock_guard guard(IdentityLock());
  Store()->SetString(config_key::kClientNumber, number);
}

void ConfigStore::StorePlatformTriple(std::string_view first, std::string_view second, std::string_view third) {
  // Keeps two threads' triples from mixing their three writes. The lock is not recursive, so
  // nothing called from here may ask for the identity.
  std::lock_guard guard(IdentityLock());
  const auto facts = PlatformFacts::Current();
  if (!facts) throw InvalidOperationError("no platform facts are installed");
  const int32_t code = facts->FixedCode();
  StoreUnderPrefix(fmt::format(fmt::runtime(config_key::kPlatformTriplePrefix), code), first, second, third);
}

void ConfigStore::StoreTriple(std::string_view first, std::string_view second, std::string_view third) {
  std::lock_guard guard(IdentityLock());
  const std::string version = Version().ToString();
  StoreUnderPrefix(fmt::format(fmt::runtime(config_key::kSettingsTriplePrefix), version), first, second, third);
}

}  // namespace korvi
