// The user defaults: a per-user store of named values (texts, numbers,
// dictionaries, arrays, each kept as its own kind), held in memory and written
// whole to one file by Synchronize.
//
// Threads: every member may be called from any thread; one lock guards the
// values, a second one orders the writes of the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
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
  // the next change cannot destroy what it held.
  explicit UserDefaults(std::filesystem::path file);

  // The process's store over the standard file, made on first use.
  static std::shared_ptr<UserDefaults> Standard();

  const std::filesystem::path& File() const { return file_; }
  std::string LoadProblem() const;

  // The text under key; nullopt when the key is missing or holds no text.
  std::optional<std::string> StringForKey(std::string_view key) const;
  // The dictionary under key; nullopt when the key holds no dictionary.
  std::optional<Value> DictionaryForKey(std::string_view key) const;
  // Whatever is stored under key, of any kind.
  std::optional<Value> ObjectForKey(std::string_view key) const;
  void SetString(std::string_view key, std::string_view value);
  void SetObject(std::string_view key, Value value);
  void RemoveObject(std::string_view key);

  // Writes every value to the file: a temporary file beside it, flushed to the
  // disk, then renamed over it, so the file is always either the old or the
  // new store. False when the write failed (WriteProblem says why); the values
  // stay in memory and the next Synchronize writes them again. Texts that are
  // not valid UTF-8 are written with U+FFFD in place of the bad bytes.
  bool Synchronize();
  std::string WriteProblem() const;

 private:
  const std::filesystem::path file_;
  mutable std::mutex lock_;  // guards values_ and the two problem texts
  Value values_ = Value::object();
  std::string load_problem_;
  std::string write_problem_;
  std::mutex write_lock_;  // one write of the file at a time
};

}  // namespace korvi
