// The URL credential storage: user names and passwords by protection space
// (host, port, protocol, realm, authentication method), with a default
// credential per space. Credentials of session persistence live in this
// process only. Permanent (and synchronizable) ones go to the desktop's secret
// service (GNOME Keyring, KWallet) under the app's schema; only where no secret
// service answers are they kept in one private file of the application-data
// folder (CredentialFile), and the user is told so once per run. Credentials
// found in that file while a service answers move into the service and leave
// the file. Every change is made under a lock file after reading the kept
// credentials again, so that two processes of the user never lose each
// other's changes.
//
// Passwords are held in SecretText, wiped when given back, and from the first
// password it handles the process is kept out of core dumps: the copies its
// callers take live on after the storage's own.
//
// Threads: any; one lock orders this process's calls. A call may wait for the
// secret service up to credential_choice::kServiceCallLimit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/credentialstorage/CredentialFile.h"
#include "platform/credentialstorage/CredentialTypes.h"

namespace korvi {

class CredentialStorage {
 public:
  // The file's name in the application-data folder.
  static constexpr std::string_view kFileName = "Credentials.json";
  static constexpr std::uintmax_t kMaxFileBytes = CredentialFile::kMaxFileBytes;

  // The process's storage over kFileName in the current application-data
  // folder, made on first use (again when that folder changed).
  static CredentialStorage& Shared();
  // The storage of the application-data folder that holds file; its items in
  // the secret service carry that folder.
  explicit CredentialStorage(std::filesystem::path file);

  const std::filesystem::path& File() const { return file_.Path(); }

  // Every space that holds at least one credential.
  std::vector<ProtectionSpace> AllProtectionSpaces();
  // The space's credentials by user name.
  std::map<std::string, UrlCredential> CredentialsFor(const ProtectionSpace& space);
  std::optional<UrlCredential> DefaultCredential(const ProtectionSpace& space);
  // Stores the credential under its user name (replacing one of that name);
  // a credential of persistence None is not kept.
  void SetCredential(const UrlCredential& credential, const ProtectionSpace& space);
  // As SetCredential, and makes it the space's default.
  void SetDefaultCredential(const UrlCredential& credential, const ProtectionSpace& space);
  void RemoveCredential(const std::string& user, const ProtectionSpace& space);

  // Why the file was last not read or not written; empty when it was.
  std::string Problem() const;

  // Why this run keeps permanent passwords in the file (the secret service's
  // failure), or nothing while it has not fallen back to it.
  static std::optional<std::string> FileFallback();
  // Calls told once, when the run first falls back to the file, on the
  // thread that fell back and with no lock of the storage held; at once when
  // it has already. One watcher at a time: a new one replaces the one before,
  // an empty function ends the watch. told must be quick (hand the news to
  // another thread's loop) and must not call the storage.
  static void WatchFileFallback(std::function<void()> told);

 private:
  // Runs change with the place the permanent credentials are kept in, under
  // the lock file: the secret service when it answers (after moving the file's
  // credentials into it), else the file. A service that fails on the way is
  // not asked again in this run, and change runs again over the file.
  template <class F>
  auto WithKept(F&& change);

  CredentialFile file_;
  const std::string folder_;     // the application-data folder, as the service's items name it
  mutable std::mutex mutex_;     // guards session_ and file_, and orders the kept credentials' work
  SpacesCredentials session_;    // spaces' session credentials and defaults
};

}  // namespace korvi
