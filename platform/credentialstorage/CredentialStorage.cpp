#include "platform/credentialstorage/CredentialStorage.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/appdata/AppDataFolder.h"
#include "platform/appdata/PrivateFolder.h"

namespace korvi {

namespace {

using Json = nlohmann::json;

constexpr int kFileVersion = 1;
constexpr std::string_view kSetAsideSuffix = ".unreadable";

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

// Texts are kept as hex so that any bytes (a password need not be UTF-8)
// come back exactly as they went in.
std::string ToHex(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() * 2);
  for (unsigned char c : text) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

std::string FromHex(const Json& value) {
  const std::string& hex = value.get_ref<const std::string&>();
  if (hex.size() % 2 != 0) throw std::runtime_error("odd hex text");
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    throw std::runtime_error("bad hex digit");
  };
  std::string out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2)
    out.push_back(static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1])));
  return out;
}

bool IsKept(CredentialPersistence p) {
  return p == CredentialPersistence::Permanent || p == CredentialPersistence::Synchronizable;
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

CredentialStorage::CredentialStorage(std::filesystem::path file) : file_(std::move(file)) {}

std::string CredentialStorage::Problem() const {
  std::lock_guard lock(mutex_);
  return problem_;
}

int CredentialStorage::LockFileLocked() {
  const std::filesystem::path folder = file_.parent_path();
  if (auto why = MakePrivateFolders(folder)) throw std::runtime_error("credential folder: " + *why);
  if (auto why = PrivateFolderProblem(folder, ::geteuid())) throw std::runtime_error("credential folder: " + *why);
  const std::string lock_path = file_.string() + ".lock";
  const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error(Errno("credential lock file"));
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd);
      throw std::runtime_error(Errno("credential lock"));
    }
  }
  return fd;
}

CredentialStorage::Spaces CredentialStorage::ReadFileLocked() {
  Spaces spaces;
  const FileDescriptor fd(::open(file_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.Get() < 0) {
    if (errno != ENOENT) problem_ = Errno("credential file not read");
    return spaces;
  }
  struct stat info{};
  if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    // Not a file of this user's own: nothing in it is trusted, and the next
    // write replaces it.
    problem_ = "credential file is not a regular file of this user";
    return spaces;
  }
  if ((info.st_mode & 077) != 0) ::fchmod(fd.Get(), 0600);
  try {
    if (static_cast<std::uintmax_t>(info.st_size) > kMaxFileBytes) throw std::runtime_error("file too large");
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t have = 0;
    while (have < text.size()) {
      const ssize_t n = ::read(fd.Get(), text.data() + have, text.size() - have);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw std::runtime_error("short read");
      have += static_cast<std::size_t>(n);
    }
    const Json root = Json::parse(text);
    if (root.at("version").get<int>() != kFileVersion) throw std::runtime_error("unknown version");
    for (const Json& s : root.at("spaces")) {
      ProtectionSpace space;
      space.host = FromHex(s.at("host"));
      space.port = s.at("port").get<int32_t>();
      space.protocol = FromHex(s.at("protocol"));
      if (!s.at("realm").is_null()) space.realm = FromHex(s.at("realm"));
      space.authenticationMethod = FromHex(s.at("method"));
      Space& entry = spaces[space];
      if (!s.at("default").is_null()) entry.defaultUser = FromHex(s.at("default"));
      for (const Json& c : s.at("credentials")) {
        UrlCredential credential{FromHex(c.at("user")), FromHex(c.at("password")),
                                 static_cast<CredentialPersistence>(c.at("persistence").get<int32_t>())};
        if (!IsKept(credential.persistence)) throw std::runtime_error("credential of a kind not kept");
        entry.credentials[credential.user] = std::move(credential);
      }
    }
    problem_.clear();
  } catch (const std::exception& e) {
    // Kept aside rather than overwritten by the next change.
    problem_ = std::string("credential file set aside: ") + e.what();
    std::error_code ignored;
    std::filesystem::rename(file_, file_.string() + std::string(kSetAsideSuffix), ignored);
    return {};
  }
  return spaces;
}

void CredentialStorage::WriteFileLocked(const Spaces& spaces) {
  Json list = Json::array();
  for (const auto& [space, entry] : spaces) {
    if (entry.credentials.empty()) continue;
    Json credentials = Json::array();
    for (const auto& [user, c] : entry.credentials)
      credentials.push_back({{"user", ToHex(c.user)},
                             {"password", ToHex(c.password)},
                             {"persistence", static_cast<int32_t>(c.persistence)}});
    list.push_back({{"host", ToHex(space.host)},
                    {"port", space.port},
                    {"protocol", ToHex(space.protocol)},
                    {"realm", space.realm ? Json(ToHex(*space.realm)) : Json(nullptr)},
                    {"method", ToHex(space.authenticationMethod)},
                    {"default", entry.defaultUser ? Json(ToHex(*entry.defaultUser)) : Json(nullptr)},
                    {"credentials", std::move(credentials)}});
  }
  const std::string text = Json{{"version", kFileVersion}, {"spaces", std::move(list)}}.dump();

  std::string temp = file_.string() + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());  // made with mode 0600
  if (fd < 0) throw std::runtime_error(Errno("credential file not written"));
  bool ok = true;
  std::size_t done = 0;
  while (ok && done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<std::size_t>(n);
  }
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

template <class F>
auto CredentialStorage::WithSpaces(F&& change) {
  std::lock_guard lock(mutex_);
  const FileDescriptor lock_fd(LockFileLocked());
  Spaces kept = ReadFileLocked();
  return change(kept);
}

std::vector<ProtectionSpace> CredentialStorage::AllProtectionSpaces() {
  return WithSpaces([this](Spaces& kept) {
    std::vector<ProtectionSpace> all;
    for (const auto& [space, entry] : kept)
      if (!entry.credentials.empty()) all.push_back(space);
    for (const auto& [space, entry] : session_)
      if (!entry.credentials.empty() && (kept.count(space) == 0 || kept[space].credentials.empty()))
        all.push_back(space);
    return all;
  });
}

std::map<std::string, UrlCredential> CredentialStorage::CredentialsFor(const ProtectionSpace& space) {
  return WithSpaces([&](Spaces& kept) {
    std::map<std::string, UrlCredential> all;
    if (auto it = kept.find(space); it != kept.end()) all = it->second.credentials;
    if (auto it = session_.find(space); it != session_.end())
      for (const auto& [user, c] : it->second.credentials) all[user] = c;
    return all;
  });
}

std::optional<UrlCredential> CredentialStorage::DefaultCredential(const ProtectionSpace& space) {
  return WithSpaces([&](Spaces& kept) -> std::optional<UrlCredential> {
    for (Spaces* spaces : {&session_, &kept}) {
      const auto it = spaces->find(space);
      if (it == spaces->end() || !it->second.defaultUser) continue;
      const auto c = it->second.credentials.find(*it->second.defaultUser);
      if (c != it->second.credentials.end()) return c->second;
    }
    return std::nullopt;
  });
}

void CredentialStorage::SetCredential(const UrlCredential& credential, const ProtectionSpace& space) {
  if (credential.persistence == CredentialPersistence::None) return;
  WithSpaces([&](Spaces& kept) {
    Space& own = IsKept(credential.persistence) ? kept[space] : session_[space];
    Space& other = IsKept(credential.persistence) ? session_[space] : kept[space];
    own.credentials[credential.user] = credential;
    const bool was_kept = other.credentials.erase(credential.user) != 0 && !IsKept(credential.persistence);
    if (IsKept(credential.persistence) || was_kept) WriteFileLocked(kept);
    return true;
  });
}

void CredentialStorage::SetDefaultCredential(const UrlCredential& credential, const ProtectionSpace& space) {
  if (credential.persistence == CredentialPersistence::None) return;
  WithSpaces([&](Spaces& kept) {
    const bool keep = IsKept(credential.persistence);
    Space& own = keep ? kept[space] : session_[space];
    Space& other = keep ? session_[space] : kept[space];
    own.credentials[credential.user] = credential;
    own.defaultUser = credential.user;
    other.credentials.erase(credential.user);
    other.defaultUser.reset();
    WriteFileLocked(kept);
    return true;
  });
}

void CredentialStorage::RemoveCredential(const std::string& user, const ProtectionSpace& space) {
  WithSpaces([&](Spaces& kept) {
    bool kept_changed = false;
    for (Spaces* spaces : {&session_, &kept}) {
      const auto it = spaces->find(space);
      if (it == spaces->end()) continue;
      const bool erased = it->second.credentials.erase(user) != 0;
      if (it->second.defaultUser == user) it->second.defaultUser.reset();
      if (erased && spaces == &kept) kept_changed = true;
      if (it->second.credentials.empty()) spaces->erase(it);
    }
    if (kept_changed) WriteFileLocked(kept);
    return kept_changed;
  });
}

}  // namespace korvi
