#include "platform/userdefaults/UserDefaults.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/appdata/AppDataFolder.h"
#include "platform/appdata/PrivateFolder.h"

namespace korvi {
namespace {

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// The settings folder as a place for the user's own settings: nullopt when
// it is the user's alone, else why not. A folder someone else owns or may
// write in could hold a file planted there (recent hosts, web consoles, a log
// level), so nothing is read from it and nothing written to it, as for the
// logs and the stored credentials.
std::optional<std::string> FolderProblem(const std::filesystem::path& file) {
  const auto folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  if (auto why = PrivateFolderProblem(folder, ::geteuid())) return "the settings folder is not used: " + *why;
  return std::nullopt;
}

enum class Loaded { Values, Missing, FolderRefused, Problem };

// Closes a descriptor once.
struct Descriptor {
  explicit Descriptor(int fd) : fd(fd) {}
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd;
};

// Reads and checks the file: a regular file of the user's own, never through
// a link, in a folder of the user's own. The store's values, or a problem text.
nlohmann::json LoadStore(const std::filesystem::path& file, std::string& problem, Loaded& loaded) {
  loaded = Loaded::Problem;
  if (auto why = FolderProblem(file)) {
    problem = *why;
    loaded = Loaded::FolderRefused;
    return nlohmann::json::object();
  }
  // Not blocking: a pipe planted under the file's name is not waited on.
  const Descriptor in(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (in.fd < 0) {
    if (errno == ENOENT) {
      loaded = Loaded::Missing;
    } else if (errno == ELOOP) {
      problem = "the settings file is a link, which is not followed";
    } else {
      problem = SystemError("cannot read the settings file");
    }
    return nlohmann::json::object();
  }
  struct stat info {};
  if (::fstat(in.fd, &info) != 0) {
    problem = SystemError("cannot read the settings file");
    return nlohmann::json::object();
  }
  if (!S_ISREG(info.st_mode)) {
    problem = "the settings file is not a regular file";
    return nlohmann::json::object();
  }
  if (info.st_uid != ::geteuid()) {
    problem = "the settings file belongs to user " + std::to_string(info.st_uid);
    return nlohmann::json::object();
  }
  const auto size = static_cast<std::uintmax_t>(info.st_size);
  if (size > UserDefaults::kMaxFileBytes) {
    problem = "the settings file holds " + std::to_string(size) + " bytes, more than " +
              std::to_string(UserDefaults::kMaxFileBytes);
    return nlohmann::json::object();
  }
  // One byte more than the size, to see a file that grew meanwhile.
  std::string text(static_cast<std::size_t>(size) + 1, '\0');
  std::size_t have = 0;
  while (have < text.size()) {
    const ssize_t n = ::read(in.fd, text.data() + have, text.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      problem = SystemError("cannot read the settings file");
      return nlohmann::json::object();
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  if (have > size) {
    problem = "the settings file changed while it was read";
    return nlohmann::json::object();
  }
  text.resize(have);
  try {
    const auto limitNesting = [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
      if (depth > UserDefaults::kMaxNesting) throw std::length_error("the settings file nests too deep");
      return true;
    };
    nlohmann::json values = nlohmann::json::parse(text, limitNesting);
    if (!values.is_object()) {
      problem = "the settings file does not hold a store of named values";
      return nlohmann::json::object();
    }
    loaded = Loaded::Values;
    return values;
  } catch (const std::exception& e) {
    problem = std::string("the settings file is damaged: ") + e.what();
    return nlohmann::json::object();
  }
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Replaces file by bytes: temporary file, fsync, rename, fsync of the folder.
bool WriteAtomically(const std::filesystem::path& file, std::string_view bytes, std::string& problem) {
  const auto folder = file.parent_path();
  if (!folder.empty()) {
    if (const auto made = MakePrivateFolders(folder)) {
      problem = "cannot create the settings folder: " + *made;
      return false;
    }
  }
  if (auto why = FolderProblem(file)) {
    problem = *why;
    return false;
  }
  // A name nobody can foresee, made by this call alone (O_EXCL), readable by the user alone.
  std::string name = file.string() + ".XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  const std::filesystem::path temporary = name;
  if (fd < 0) {
    problem = SystemError("cannot create a temporary file beside " + file.string());
    return false;
  }
  bool ok = WriteAll(fd, bytes);
  if (!ok) problem = SystemError("cannot write " + temporary.string());
  if (ok && ::fsync(fd) != 0) ok = false, problem = SystemError("cannot flush " + temporary.string());
  if (::close(fd) != 0 && ok) ok = false, problem = SystemError("cannot close " + temporary.string());
  if (ok && ::rename(temporary.c_str(), file.c_str()) != 0) ok = false, problem = SystemError("cannot replace " + file.string());
  if (!ok) {
    ::unlink(temporary.c_str());
    return false;
  }
  // The rename itself reaches the disk only with the folder.
  if (const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) {
  std::lock_guard fileGuard(file_lock_);
  LockFileLocked();
  Loaded loaded = Loaded::Problem;
  values_ = LoadStore(file_, load_problem_, loaded);
  // What cannot be read is moved aside (a link as the link itself, never what
  // it names); nothing is touched in a folder that is not the user's own.
  std::error_code kindError;
  const auto kind = std::filesystem::symlink_status(file_, kindError).type();
  if (loaded == Loaded::Problem &&
      (kind == std::filesystem::file_type::regular || kind == std::filesystem::file_type::symlink)) {
    std::filesystem::path aside = file_;
    aside += kSetAsideSuffix;
    std::error_code error;
    std::filesystem::rename(file_, aside, error);
    load_problem_ += error ? "; it could not be set aside: " + error.message()
                           : "; the file was set aside as " + aside.filename().string();
  }
  if (lock_fd_ >= 0) {
    ::close(lock_fd_);
    lock_fd_ = -1;
  }
}

UserDefaults::~UserDefaults() {
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

void UserDefaults::LockFileLocked() {
  const auto folder = file_.has_parent_path() ? file_.parent_path() : std::filesystem::path(".");
  if (MakePrivateFolders(folder)) return;
  // A folder that is not the user's own is neither read nor written: no lock is needed there.
  if (FolderProblem(file_)) return;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd);
      return;
    }
  }
  lock_fd_ = fd;
}

void UserDefaults::RefreshLocked() {
  std::string problem;
  Loaded loaded = Loaded::Problem;
  Value stored = LoadStore(file_, problem, loaded);
  // A file that cannot be read now is not taken for an empty store: the
  // values in memory stay the base.
  if (loaded != Loaded::Values && loaded != Loaded::Missing) return;
  std::lock_guard guard(lock_);
  for (const auto& key : changed_) {
    const auto mine = values_.find(key);
    if (mine != values_.end()) {
      stored[key] = *mine;
    } else if (const auto theirs = stored.find(key); theirs != stored.end()) {
      stored.erase(theirs);
    }
  }
  values_ = std::move(stored);
}

void UserDefaults::BeginExclusive() {
  file_lock_.lock();
  if (exclusive_depth_++ == 0) {
    LockFileLocked();
    try {
      RefreshLocked();
    } catch (...) {
      // Without a fresh read the values in memory stay the base.
    }
  }
}

void UserDefaults::EndExclusive() {
  if (--exclusive_depth_ == 0 && lock_fd_ >= 0) {
    ::close(lock_fd_);  // releases the flock
    lock_fd_ = -1;
  }
  file_lock_.unlock();
}

std::shared_ptr<UserDefaults> UserDefaults::Standard() {
  static std::mutex lock;
  static std::shared_ptr<UserDefaults> standard;
  const auto file = AppDataFolder() / kStandardFileName;
  std::lock_guard guard(lock);
  if (!standard || standard->File() != file) standard = std::make_shared<UserDefaults>(file);
  return standard;
}

std::string UserDefaults::LoadProblem() const {
  std::lock_guard guard(lock_);
  return load_problem_;
}

std::string UserDefaults::WriteProblem() const {
  std::lock_guard guard(lock_);
  return write_problem_;
}

const UserDefaults::Value* UserDefaults::FindLocked(std::string_view key) const {
  if (const auto found = values_.find(key); found != values_.end()) return &*found;
  if (const auto found = registered_.find(key); found != registered_.end()) return &*found;
  return nullptr;
}

std::optional<std::string> UserDefaults::StringForKey(std::string_view key) const {
  std::lock_guard guard(lock_);
  const Value* found = FindLocked(key);
  if (found == nullptr || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::optional<UserDefaults::Value> UserDefaults::DictionaryForKey(std::string_view key) const {
  std::lock_guard guard(lock_);
  const Value* found = FindLocked(key);
  if (found == nullptr || !found->is_object()) return std::nullopt;
  return *found;
}

std::optional<UserDefaults::Value> UserDefaults::ObjectForKey(std::string_view key) const {
  std::lock_guard guard(lock_);
  const Value* found = FindLocked(key);
  if (found == nullptr) return std::nullopt;
  return *found;
}

void UserDefaults::RegisterDefaults(const Value& defaults) {
  if (!defaults.is_object()) return;
  std::lock_guard guard(lock_);
  for (const auto& [key, value] : defaults.items()) registered_[key] = value;
}

void UserDefaults::SetString(std::string_view key, std::string_view value) { SetObject(key, Value(value)); }

void UserDefaults::SetObject(std::string_view key, Value value) {
  std::lock_guard guard(lock_);
  values_[std::string(key)] = std::move(value);
  changed_.emplace(key);
}

void UserDefaults::RemoveObject(std::string_view key) {
  std::lock_guard guard(lock_);
  const auto found = values_.find(key);
  if (found != values_.end()) values_.erase(found);
  changed_.emplace(key);
}

bool UserDefaults::Synchronize() {
  struct Exclusive {
    explicit Exclusive(UserDefaults& defaults) : defaults(defaults) { defaults.BeginExclusive(); }
    ~Exclusive() { defaults.EndExclusive(); }
    UserDefaults& defaults;
  } exclusive(*this);
  std::string text;
  {
    std::lock_guard guard(lock_);
    text = values_.dump(1, '\t', false, nlohmann::json::error_handler_t::replace);
  }
  std::string problem;
  const bool ok = WriteAtomically(file_, text, problem);
  {
    std::lock_guard guard(lock_);
    write_problem_ = ok ? std::string() : problem;
    // Only changes that reached the disk stop being this store's own.
    if (ok) changed_.clear();
  }
  return ok;
}

}  // namespace korvi
