/*
 * Keeps credentials as one versioned JSON file that is read and replaced as a whole. A change
 * reads everything into a map, alters one entry and writes the map back, so the lock must be held
 * from the read to the write or another process's change is lost. Reading does not throw for a
 * missing, foreign or damaged file: it gives an empty map and leaves a reason in problem_, except
 * that a missing file is no problem. Writing throws when it fails and leaves the previous file in
 * place.
 */
#include "platform/credentialstorage/CredentialFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>

#include "foundation/text/HexDigits.h"
#include "platform/appdata/PrivateFolder.h"

namespace korvi {

namespace {

using Json = nlohmann::json;

constexpr int kFileVersion = 1;

// Reads errno when called, so it must run before any other call that could change it.
std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

// Wipes every text of a parsed or built file before it is given back: the
// passwords are in there as hex.
void WipeTexts(Json& value) {
  if (value.is_string()) {
    auto& text = value.get_ref<std::string&>();
    // The whole capacity is wiped, since bytes of a longer earlier text may lie past the current
    // size. OPENSSL_cleanse is used because a plain memset before freeing may be optimized away.
    OPENSSL_cleanse(text.data(), text.capacity());
  } else if (value.is_structured()) {
    for (Json& child : value) WipeTexts(child);
  }
}

// Wiping in the destructor covers early returns and exceptions as well as the normal way out.
class WipedJson {
 public:
  Json value;
  ~WipedJson() { WipeTexts(value); }
};

std::string ToHex(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  // The bytes are taken as unsigned so the shift gives an index from 0 to 15: byte 0xE9 gives 14,
  // then 9. A signed char could give a negative index.
  for (unsigned char c : text) {
    out.push_back(hex::kLowerDigits[c >> 4]);
    out.push_back(hex::kLowerDigits[c & 15]);
  }
  return out;
}

// Reverses ToHex: "6b" gives 6 * 16 + 11 = 107, the letter k. Odd lengths, capitals and other
// characters throw, as does a JSON value that is not text; ReadAll catches these and sets the file
// aside.
SecretText FromHex(const Json& value) {
  const std::string& hex = value.get_ref<const std::string&>();
  if (hex.size() % 2 != 0) throw std::runtime_error("odd hex text");
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    throw std::runtime_error("bad hex digit");
  };
  SecretText out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2)
    out.push_back(static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1])));
  return out;
}

// A write may take only part of the text, so the loop goes on from done until all of it is out; a
// call interrupted by a signal is repeated.
bool WriteWhole(int fd, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// The lock is on a separate file because WriteAll renames a new file over the credential file: a
// lock on the replaced file would no longer hold off a process that opens the new one. The folder
// is checked before anything is opened in it.
CredentialFile::Lock::Lock(const std::filesystem::path& file) {
  const std::filesystem::path folder = file.parent_path();
  if (auto why = MakePrivateFolders(folder)) throw std::runtime_error("credential folder: " + *why);
  if (auto why = PrivateFolderProblem(folder, ::geteuid())) throw std::runtime_error("credential folder: " + *why);
  const std::string lock_path = file.string() + ".lock";
  fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0) throw std::runtime_error(Errno("credential lock file"));
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      // The reason is taken before close can change errno. The descriptor is closed by hand
      // because the destructor does not run when a constructor throws.
      const std::string why = Errno("credential lock");
      ::close(fd_);
      throw std::runtime_error(why);
    }
  }
}

// Closing gives up the flock. The lock file stays on disk, so processes already waiting and those
// that come later lock the same file.
CredentialFile::Lock::~Lock() { ::close(fd_); }

bool CredentialFile::Present() const {
  struct stat info{};
  return ::lstat(file_.c_str(), &info) == 0;
}

SpacesCredentials CredentialFile::ReadAll() {
  SpacesCredentials spaces;
  problem_.clear();
  // O_NOFOLLOW makes the open fail when the name is a link, which ends as a problem and an empty
  // result.
  const FileDescriptor fd(::open(file_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.Get() < 0) {
    if (errno != ENOENT) problem_ = Errno("credential file not read");
    return spaces;
  }
  struct stat info{};
  // The checks use the open descriptor, so they hold for the very file that is read even if the
  // name is changed meanwhile.
  if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    // Not a file of this user's own: nothing in it is trusted, and the next
    // write replaces it.
    problem_ = "credential file is not a regular file of this user";
    return spaces;
  }
  // Group and other bits are taken away before reading: mode 0644 has 044 left under the mask and
  // becomes 0600.
  if ((info.st_mode & 077) != 0) ::fchmod(fd.Get(), 0600);
  SecretText text;
  WipedJson root;
  try {
    if (static_cast<std::uintmax_t>(info.st_size) > kMaxFileBytes) throw std::runtime_error("file too large");
    text.resize(static_cast<std::size_t>(info.st_size));
    std::size_t have = 0;
    while (have < text.size()) {
      const ssize_t n = ::read(fd.Get(), text.data() + have, text.size() - have);
      if (n < 0 && errno == EINTR) continue;
      // A file that shrank after fstat ends the read early and counts as damaged.
      if (n <= 0) throw std::runtime_error("short read");
      have += static_cast<std::size_t>(n);
    }
    root.value = Json::parse(text);
    if (root.value.at("version").get<int>() != kFileVersion) throw std::runtime_error("unknown version");
    for (const Json& s : root.value.at("spaces")) {
      ProtectionSpace space;
      space.host = FromHex(s.at("host"));
      space.port = s.at("port").get<int32_t>();
      space.protocol = FromHex(s.at("protocol"));
      // Null stands for no realm, which stays distinct from an empty realm, kept as an empty text.
      if (!s.at("realm").is_null()) space.realm = FromHex(s.at("realm"));
      space.authenticationMethod = FromHex(s.at("method"));
      SpaceCredentials& entry = spaces[space];
      if (!s.at("default").is_null()) entry.defaultUser = FromHex(s.at("default"));
      for (const Json& c : s.at("credentials")) {
        UrlCredential credential{FromHex(c.at("user")), FromHex(c.at("password")),
                                 static_cast<CredentialPersistence>(c.at("persistence").get<int32_t>())};
        // One credential of a refused kind makes the whole file count as damaged, not just that
        // entry.
        if (!IsKept(credential.persistence)) throw std::runtime_error("credential of a kind not kept");
        // The key is copied first, because the move on the next line empties credential.user
        // before the map would look it up.
        std::string user = credential.user;
        entry.credentials[std::move(user)] = std::move(credential);
      }
    }
  } catch (const std::exception& e) {
    // Kept aside rather than overwritten by the next change.
    problem_ = std::string("credential file set aside: ") + e.what();
    // The error code form keeps a failed rename from throwing. A file set aside earlier is
    // replaced.
    std::error_code ignored;
    std::filesystem::rename(file_, file_.string() + std::string(kSetAsideSuffix), ignored);
    // An empty map is returned rather than spaces, which may be half filled by now.
    return {};
  }
  return spaces;
}

void CredentialFile::WriteAll(const SpacesCredentials& spaces) {
  WipedJson list{Json::array()};
  for (const auto& [space, entry] : spaces) {
    // A space without credentials is left out, and its default user goes with it, so removing the
    // last credential removes the space from the file.
    if (entry.credentials.empty()) continue;
    Json credentials = Json::array();
    for (const auto& [user, c] : entry.credentials)
      credentials.push_back({{"user", ToHex(c.user)},
                             {"password", ToHex(c.password)},
                             {"persistence", static_cast<int32_t>(c.persistence)}});
    list.value.push_back({{"host", ToHex(space.host)},
                          {"port", space.port},
                          {"protocol", ToHex(space.protocol)},
                          {"realm", space.realm ? Json(ToHex(*space.realm)) : Json(nullptr)},
                          {"method", ToHex(space.authenticationMethod)},
                          {"default", entry.defaultUser ? Json(ToHex(*entry.defaultUser)) : Json(nullptr)},
                          {"credentials", std::move(credentials)}});
  }
  WipedJson root{Json{{"version", kFileVersion}, {"spaces", std::move(list.value)}}};
  const SecretText text = root.value.dump();

  // The temporary file lies in the same folder, so the rename stays within one file system and
  // readers see either the old file or the new one, never a part.
  std::string temp = file_.string() + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());  // made with mode 0600
  if (fd < 0) throw std::runtime_error(Errno("credential file not written"));
  bool ok = WriteWhole(fd, text);
  // The bytes are flushed before the rename, so that a crash does not leave the name on a file
  // whose contents never reached the disk.
  ok = ok && ::fsync(fd) == 0;
  const std::string failure = ok ? std::string() : Errno("credential file not written");
  ::close(fd);
  if (!ok || ::rename(temp.c_str(), file_.c_str()) != 0) {
    const std::string why = ok ? Errno("credential file not replaced") : failure;
    ::unlink(temp.c_str());
    problem_ = why;
    throw std::runtime_error(why);
  }
}

void CredentialFile::Discard() {
  {
    // Opened without O_TRUNC, which would free the old blocks before they could be overwritten.
    const FileDescriptor fd(::open(file_.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info{};
    if (fd.Get() >= 0 && ::fstat(fd.Get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
        static_cast<std::uintmax_t>(info.st_size) <= kMaxFileBytes) {
      // The blocks that held the passwords are overwritten where the file
      // system writes in place, before the name goes.
      const std::string zeros(static_cast<std::size_t>(info.st_size), '\0');
      if (WriteWhole(fd.Get(), zeros)) ::fsync(fd.Get());
    }
  }
  // The name is removed even when the overwrite was skipped or failed; for a link, only the link
  // goes. A file already gone is no problem.
  if (::unlink(file_.c_str()) != 0 && errno != ENOENT) problem_ = Errno("credential file not removed");
}

std::vector<ProtectionSpace> CredentialFile::Spaces() {
  std::vector<ProtectionSpace> all;
  for (const auto& [space, entry] : ReadAll())
    if (!entry.credentials.empty()) all.push_back(space);
  return all;
}

std::map<std::string, UrlCredential> CredentialFile::CredentialsFor(const ProtectionSpace& space) {
  SpacesCredentials kept = ReadAll();
  const auto it = kept.find(space);
  if (it == kept.end()) return {};
  return std::move(it->second.credentials);
}

std::optional<UrlCredential> CredentialFile::DefaultCredential(const ProtectionSpace& space) {
  SpacesCredentials kept = ReadAll();
  const auto it = kept.find(space);
  if (it == kept.end() || !it->second.defaultUser) return std::nullopt;
  const auto c = it->second.credentials.find(*it->second.defaultUser);
  // The file may name a default user that has no credential in the space; that counts as no
  // default.
  if (c == it->second.credentials.end()) return std::nullopt;
  return std::move(c->second);
}

void CredentialFile::Set(const UrlCredential& credential, const ProtectionSpace& space, bool makeDefault) {
  SpacesCredentials kept = ReadAll();
  SpaceCredentials& entry = kept[space];
  entry.credentials[credential.user] = credential;
  if (makeDefault) entry.defaultUser = credential.user;
  WriteAll(kept);
}

void CredentialFile::ClearDefault(const ProtectionSpace& space) {
  SpacesCredentials kept = ReadAll();
  const auto it = kept.find(space);
  // Without a default there is nothing to change, and the file is not rewritten.
  if (it == kept.end() || !it->second.defaultUser) return;
  it->second.defaultUser.reset();
  WriteAll(kept);
}

bool CredentialFile::Remove(const std::string& user, const ProtectionSpace& space) {
  SpacesCredentials kept = ReadAll();
  const auto it = kept.find(space);
  if (it == kept.end()) return false;
  const bool erased = it->second.credentials.erase(user) != 0;
  // The default is cleared even if it named a user with no credential. The file is then written,
  // yet the result is false, as it only tells whether a credential was erased.
  const bool was_default = it->second.defaultUser == user;
  if (was_default) it->second.defaultUser.reset();
  if (erased || was_default) WriteAll(kept);
  return erased;
}

}  // namespace korvi
