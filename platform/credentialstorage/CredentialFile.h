// The file the permanent credentials are kept in where no secret service
// answers: mode 0600 in a folder of the user's own, opened without following
// links, written through a temporary file and a rename. Texts are kept as hex,
// so a password of any bytes comes back exactly. A damaged file is set aside,
// a file of another user is not read. Every change reads the file again, under
// the lock file that orders the storage's work between processes.
//
// Threads: the storage's lock orders every call; the lock file must be held
// (TakeLock) around reads and changes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/credentialstorage/CredentialTypes.h"
#include "platform/credentialstorage/KeptCredentials.h"

namespace korvi {

class CredentialFile : public IKeptCredentials {
 public:
  // A handful of passwords take a few kilobytes; a larger file is not ours.
  static constexpr std::uintmax_t kMaxFileBytes = 1024 * 1024;
  // A damaged file is kept beside under its name and this.
  static constexpr std::string_view kSetAsideSuffix = ".unreadable";

  explicit CredentialFile(std::filesystem::path file) : file_(std::move(file)) {}

  // The lock file beside the file, held exclusively (flock) until the lock
  // ends: another process of the user waits for it. Makes the folder (private)
  // when missing; throws std::runtime_error when the folder is not the user's
  // own or the lock cannot be taken.
  class Lock {
   public:
    explicit Lock(const std::filesystem::path& file);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    int fd_ = -1;
  };

  const std::filesystem::path& Path() const { return file_; }

  // Whether a file is there to read (also a link or a damaged one).
  bool Present() const;
  // Everything the file holds; nothing when it is missing or not trusted.
  SpacesCredentials ReadAll();
  // Replaces the file with spaces; throws std::runtime_error when it cannot.
  void WriteAll(const SpacesCredentials& spaces);
  // Overwrites the file's bytes and removes it, once its credentials live on
  // elsewhere.
  void Discard();

  std::vector<ProtectionSpace> Spaces() override;
  std::map<std::string, UrlCredential> CredentialsFor(const ProtectionSpace& space) override;
  std::optional<UrlCredential> DefaultCredential(const ProtectionSpace& space) override;
  void Set(const UrlCredential& credential, const ProtectionSpace& space, bool makeDefault) override;
  void ClearDefault(const ProtectionSpace& space) override;
  bool Remove(const std::string& user, const ProtectionSpace& space) override;

  // Why the file was last not read or not written; empty when it was.
  const std::string& Problem() const { return problem_; }

 private:
  const std::filesystem::path file_;
  std::string problem_;
};

}  // namespace korvi
