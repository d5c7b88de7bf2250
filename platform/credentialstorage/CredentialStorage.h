// The URL credential storage: user names and passwords by protection space
// (host, port, protocol, realm, authentication method), with a default
// credential per space. Credentials of session persistence live in this
// process only; permanent (and synchronizable) ones are kept in one file of
// the application-data folder, apart from the settings: mode 0600 in a folder
// of the user's own, written through a temporary file and a rename, and every
// change made under a file lock after reading the file again, so that two
// processes of the user never lose each other's changes.
//
// Threads: any; one lock orders this process's calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvi {

struct ProtectionSpace {
  std::string host;
  int32_t port = 0;
  std::string protocol;
  std::optional<std::string> realm;  // none: a space without a realm
  std::string authenticationMethod;
  friend auto operator<=>(const ProtectionSpace&, const ProtectionSpace&) = default;
};

enum class CredentialPersistence : int32_t { None = 0, ForSession = 1, Permanent = 2, Synchronizable = 3 };

struct UrlCredential {
  std::string user;
  std::string password;
  CredentialPersistence persistence = CredentialPersistence::ForSession;
};

class CredentialStorage {
 public:
  // The file's name in the application-data folder.
  static constexpr std::string_view kFileName = "Credentials.json";
  // A handful of passwords take a few kilobytes; a larger file is not ours.
  static constexpr std::uintmax_t kMaxFileBytes = 1024 * 1024;

  // The process's storage over kFileName in the current application-data
  // folder, made on first use (again when that folder changed).
  static CredentialStorage& Shared();
  explicit CredentialStorage(std::filesystem::path file);

  const std::filesystem::path& File() const { return file_; }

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

 private:
  struct Space {
    std::map<std::string, UrlCredential> credentials;
    std::optional<std::string> defaultUser;
  };
  using Spaces = std::map<ProtectionSpace, Space>;

  // Runs change over the merged spaces under the file lock; writes the file
  // when change answers true.
  template <class F>
  auto WithSpaces(F&& change);
  Spaces ReadFileLocked();
  void WriteFileLocked(const Spaces& spaces);
  int LockFileLocked();

  const std::filesystem::path file_;
  mutable std::mutex mutex_;  // guards session_ and problem_, and orders the file work
  Spaces session_;            // spaces' session credentials and defaults
  std::string problem_;
};

}  // namespace korvi
