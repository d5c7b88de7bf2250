// The user defaults: a per-user store of named values (texts, numbers,
// dictionaries, arrays, each kept as its own kind), held in memory and written
// to one file by Synchronize.
//
// Processes: several processes of the user may keep stores over the same file.
// Synchronize takes a lock on the file's folder (flock), reads the file again,
// puts this store's own changes since its last write over what it read, and
// writes the result, so no process's changes erase another's. BeginExclusive
// and EndExclusive hold that lock across a read-make-store sequence.
//
// Threads: every member may be called from any thread; one lock guards the
// values, a second one (re-entrant) orders the file work of this process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace korvi {

class UserDefaults {
 public:
  using Value = nlohmann::json;

  // The standard store's file in the application-data folder.
  static constexpr std::string_view kStandardFileName = "UserDefaults.json";
  // Settings are a few kilobytes; a file larger than this is not ours and is not read.
  static constexpr std::uintmax_t kMaxFileBytes = 16 * 1024 * 1024;
  // Stored shapes nest three deep (store, array, dictionary); deeper files are
  // not ours and are not read.
  static constexpr int kMaxNesting = 16;
  // Where an unreadable settings file is kept (the newest one only).
  static constexpr std::string_view kSetAsideSuffix = ".unreadable";

  // Loads the file. A missing file is an empty store; a file that cannot be
  // read or is not a store of ours also gives an empty store, and LoadProblem
  // says why. Such a file is first moved aside to File() + kSetAsideSuffix, so
  // the next change cannot destroy what it held. Only a regular file of the
  // user's own is read, never through a link, and only from a folder of the
  // user's own that nobody else may write in (PrivateFolderProblem): from any
  // other folder nothing is read, nothing is moved and nothing is written.
  explicit UserDefaults(std::filesystem::path file);

  // The process's store over the standard file in the current
  // application-data folder, made on first use (again when that folder
  // changed, as an override can make it).
  static std::shared_ptr<UserDefaults> Standard();
  ~UserDefaults();
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  const std::filesystem::path& File() const { return file_; }
  std::string LoadProblem() const;

  // The text under key; nullopt when the key is missing or holds no text.
  std::optional<std::string> StringForKey(std::string_view key) const;
  // The dictionary under key; nullopt when the key holds no dictionary.
  std::optional<Value> DictionaryForKey(std::string_view key) const;
  // Whatever is stored under key, of any kind.
  std::optional<Value> ObjectForKey(std::string_view key) const;
  void SetString(std::string_view key, std::string_view value);
  // Values the readers answer for keys the store does not hold; kept in
  // memory only, never written, so they are registered again at every start.
  void RegisterDefaults(const Value& defaults);
  void SetObject(std::string_view key, Value value);
  void RemoveObject(std::string_view key);

  // Under the file lock: reads the file again and writes this store's
  // changes over it: a temporary file beside it (a fresh name, made with
  // O_EXCL, mode 0600), flushed to the disk, then renamed over it, so the
  // file is always either the old or the new store.
  // False when the write failed (WriteProblem says why); the values stay in
  // memory and the next Synchronize writes them again. Texts that are not
  // valid UTF-8 are written with U+FFFD in place of the bad bytes.
  bool Synchronize();
  std::string WriteProblem() const;

  // Takes the file lock (waiting for other processes) and reads the file
  // again, so that what is read until EndExclusive is what is on the disk;
  // calls nest. Without a lock file (the folder cannot be made) it goes on
  // unlocked.
  void BeginExclusive();
  void EndExclusive();

 private:
  // These need file_lock_ held.
  void LockFileLocked();
  void RefreshLocked();
  // Needs lock_ held: the stored value, else the registered one, else null.
  const Value* FindLocked(std::string_view key) const;

  const std::filesystem::path file_;
  mutable std::mutex lock_;  // guards values_, changed_ and the two problem texts
  Value values_ = Value::object();
  Value registered_ = Value::object();  // never written to the file
  std::set<std::string, std::less<>> changed_;  // keys set or removed since the last write
  std::string load_problem_;
  std::string write_problem_;

  std::recursive_mutex file_lock_;  // guards the two below; held between BeginExclusive and EndExclusive
  int exclusive_depth_ = 0;
  int lock_fd_ = -1;  // the folder, flock-ed while exclusive_depth_ > 0
};

}  // namespace korvi
