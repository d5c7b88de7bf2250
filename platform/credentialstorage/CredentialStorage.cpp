#include "platform/credentialstorage/CredentialStorage.h"

#include <errno.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "platform/appdata/AppDataFolder.h"
#include "platform/credentialstorage/CredentialStorageChoices.h"
#include "platform/credentialstorage/SecretServiceStore.h"
#include "platform/credentialstorage/ServiceDeadline.h"

namespace korvi {

namespace {

// Once a secret service has failed to answer, the rest of the run uses the
// file: a service that hangs costs one wait, not one per call.
std::mutex service_mutex;
bool service_given_up = false;

bool ServiceGivenUp() {
  std::lock_guard lock(service_mutex);
  return service_given_up;
}

void GiveUpService() {
  std::lock_guard lock(service_mutex);
  service_given_up = true;
}

// Control characters of the reason (a service's own error text) are shown
// escaped, so the line stays one line of the terminal.
std::string Printable(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// The run's fallback to the file, and who is to hear of it.
std::mutex fallback_mutex;
std::optional<std::string> fallback_reason;
std::function<void()> fallback_watcher;

// Tells the user, once per run, that passwords go to the file; true the
// first time, when the watcher is still to be told.
bool TellFileFallback(std::string_view why) {
  static std::atomic<bool> told{false};
  if (told.exchange(true)) return false;
  {
    std::lock_guard lock(fallback_mutex);
    fallback_reason = std::string(why);
  }
  const std::string line = std::string(program_invocation_short_name) + ": " +
                           std::string(credential_choice::kFileFallbackLine) + Printable(why) + "\n";
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Tells the fallback's watcher when it goes out of scope: declared before
// the storage's lock, it calls out once that lock is let go.
class FallbackNews {
 public:
  FallbackNews() = default;
  FallbackNews(const FallbackNews&) = delete;
  FallbackNews& operator=(const FallbackNews&) = delete;
  ~FallbackNews() {
    if (!due_) return;
    std::function<void()> watcher;
    {
      std::lock_guard lock(fallback_mutex);
      watcher = fallback_watcher;
    }
    // A destructor lets nothing out: a watcher's failure does not undo the
    // storage's work, which is done by now.
    try {
      if (watcher) watcher();
    } catch (...) {
    }
  }
  void Due() { due_ = true; }

 private:
  bool due_ = false;
};

// A core dump would carry every password in memory to a file anyone with the
// dump can read; from the first password on, the process makes none (and
// cannot be attached to by another process of the user).
void KeepOutOfCoreDumps(std::string_view password) {
  static std::once_flag once;
  if (!password.empty()) std::call_once(once, [] { ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); });
}

std::string FolderOf(const std::filesystem::path& file) {
  return std::filesystem::absolute(file).lexically_normal().parent_path().string();
}

}  // namespace

CredentialStorage& CredentialStorage::Shared() {
  static std::mutex mutex;
  static std::unique_ptr<CredentialStorage> shared;
  std::lock_guard lock(mutex);
  const std::filesystem::path file = AppDataFolder() / kFileName;
  if (!shared || shared->File() != file) shared = std::make_unique<CredentialStorage>(file);
  return *shared;
}

CredentialStorage::CredentialStorage(std::filesystem::path file) : file_(file), folder_(FolderOf(file)) {}

std::string CredentialStorage::Problem() const {
  std::lock_guard lock(mutex_);
  return file_.Problem();
}

std::optional<std::string> CredentialStorage::FileFallback() {
  std::lock_guard lock(fallback_mutex);
  return fallback_reason;
}

void CredentialStorage::WatchFileFallback(std::function<void()> told) {
  bool already = false;
  {
    std::lock_guard lock(fallback_mutex);
    fallback_watcher = told;
    already = fallback_reason.has_value();
  }
  if (already && told) told();
}

template <class F>
auto CredentialStorage::WithKept(F&& change) {
  FallbackNews news;
  std::lock_guard lock(mutex_);
  const CredentialFile::Lock file_lock(file_.Path());
  std::string why = "the secret service failed earlier in this run";
  if (!ServiceGivenUp()) {
    ServiceDeadline deadline(credential_choice::kServiceCallLimit);
    try {
      SecretServiceStore service = SecretServiceStore::Open(folder_, deadline);
      if (file_.Present()) {
        // Credentials kept while no service answered (or by an older korvi)
        // move into the service; the file goes once they all are there.
        SpacesCredentials moving = file_.ReadAll();
        if (file_.Problem().empty()) {
          for (const auto& [space, entry] : moving)
            for (const auto& [user, credential] : entry.credentials)
              service.Set(credential, space, entry.defaultUser == user);
          file_.Discard();
        }
      }
      return change(static_cast<IKeptCredentials&>(service));
    } catch (const KeptCredentialsUnavailable& e) {
      GiveUpService();
      why = e.what();
    }
  }
  if (TellFileFallback(why)) news.Due();
  return change(static_cast<IKeptCredentials&>(file_));
}

std::vector<ProtectionSpace> CredentialStorage::AllProtectionSpaces() {
  return WithKept([this](IKeptCredentials& kept) {
    std::vector<ProtectionSpace> all = kept.Spaces();
    for (const auto& [space, entry] : session_)
      if (!entry.credentials.empty() && std::find(all.begin(), all.end(), space) == all.end()) all.push_back(space);
    return all;
  });
}

std::map<std::string, UrlCredential> CredentialStorage::CredentialsFor(const ProtectionSpace& space) {
  return WithKept([&](IKeptCredentials& kept) {
    std::map<std::string, UrlCredential> all = kept.CredentialsFor(space);
    if (auto it = session_.find(space); it != session_.end())
      for (const auto& [user, c] : it->second.credentials) all[user] = c;
    for (const auto& [user, c] : all) KeepOutOfCoreDumps(c.password);
    return all;
  });
}

std::optional<UrlCredential> CredentialStorage::DefaultCredential(const ProtectionSpace& space) {
  return WithKept([&](IKeptCredentials& kept) -> std::optional<UrlCredential> {
    std::optional<UrlCredential> found;
    const auto it = session_.find(space);
    if (it != session_.end() && it->second.defaultUser) {
      const auto c = it->second.credentials.find(*it->second.defaultUser);
      if (c != it->second.credentials.end()) found = c->second;
    }
    if (!found) found = kept.DefaultCredential(space);
    if (found) KeepOutOfCoreDumps(found->password);
    return found;
  });
}

void CredentialStorage::SetCredential(const UrlCredential& credential, const ProtectionSpace& space) {
  if (credential.persistence == CredentialPersistence::None) return;
  KeepOutOfCoreDumps(credential.password);
  // The kept credentials change first: a service that fails on the way runs
  // the change again over the file.
  WithKept([&](IKeptCredentials& kept) {
    if (IsKept(credential.persistence)) {
      kept.Set(credential, space, false);
      if (auto it = session_.find(space); it != session_.end()) it->second.credentials.erase(credential.user);
    } else {
      kept.Remove(credential.user, space);
      session_[space].credentials[credential.user] = credential;
    }
    return true;
  });
}

void CredentialStorage::SetDefaultCredential(const UrlCredential& credential, const ProtectionSpace& space) {
  if (credential.persistence == CredentialPersistence::None) return;
  KeepOutOfCoreDumps(credential.password);
  WithKept([&](IKeptCredentials& kept) {
    if (IsKept(credential.persistence)) {
      kept.Set(credential, space, true);
      if (auto it = session_.find(space); it != session_.end()) {
        it->second.credentials.erase(credential.user);
        it->second.defaultUser.reset();
      }
    } else {
      kept.Remove(credential.user, space);
      kept.ClearDefault(space);
      SpaceCredentials& own = session_[space];
      own.credentials[credential.user] = credential;
      own.defaultUser = credential.user;
    }
    return true;
  });
}

void CredentialStorage::RemoveCredential(const std::string& user, const ProtectionSpace& space) {
  WithKept([&](IKeptCredentials& kept) {
    kept.Remove(user, space);
    if (const auto it = session_.find(space); it != session_.end()) {
      it->second.credentials.erase(user);
      if (it->second.defaultUser == user) it->second.defaultUser.reset();
      if (it->second.credentials.empty()) session_.erase(it);
    }
    return true;
  });
}

}  // namespace korvi
