// The settings store over the user defaults: texts as strings, maps as
// dictionaries of strings, lists of maps as arrays of such dictionaries, each
// change written to the disk before the call returns.
//
// Threads: no lock of its own; the user defaults may be used from any thread.
// Callers serialize their own read-modify-write sequences, across processes
// too, with BeginUpdate and EndUpdate.
#pragma once

#include <atomic>
#include <memory>

#include "foundation/settings/ConfigBackend.h"
#include "platform/userdefaults/UserDefaults.h"

namespace korvi {

class UserDefaultsBackend final : public IConfigBackend {
 public:
  // Over the given user defaults, or the standard ones when none is given.
  explicit UserDefaultsBackend(std::shared_ptr<UserDefaults> defaults = nullptr);

  const std::shared_ptr<UserDefaults>& Defaults() const { return defaults_; }
  void SetDefaults(std::shared_ptr<UserDefaults> defaults) { defaults_ = std::move(defaults); }

  std::optional<std::string> GetString(std::string_view key) override;
  void SetString(std::string_view key, std::string_view value) override;
  // A stored dictionary whose values are not all texts throws InvalidCastError.
  std::optional<ConfigMap> GetDictionary(std::string_view key) override;
  void SetDictionary(std::string_view key, const ConfigMap& map) override;
  std::optional<std::string> GetAlternateString(std::string_view key) override;
  void SetAlternateString(std::string_view key, std::string_view value) override;
  // Anything stored that is not an array of such dictionaries throws InvalidCastError.
  std::optional<std::vector<ConfigMap>> GetList(std::string_view key) override;
  void SetList(std::string_view key, const std::vector<ConfigMap>& list) override;
  void Remove(std::string_view key) override;
  // Hold the user defaults' file lock between them (re-reading the file at
  // the start), so that a read-make-store sequence is one step for every
  // process of the user.
  void BeginUpdate() override;
  void EndUpdate() override;

  // Logs why the settings started empty, when they did (a damaged or
  // unreadable file, which was set aside); once per store. The app calls it
  // after it has installed its log sinks and level, so the line is kept.
  void ReportLoadProblem();

  // The default text of the alternate getter.
  static constexpr std::string_view kAlternateDefaultText = "";

 private:
  void Synchronize();

  std::shared_ptr<UserDefaults> defaults_;
  std::atomic<bool> load_problem_reported_{false};
};

}  // namespace korvi
