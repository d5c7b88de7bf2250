/*
 * Translates between the settings interface and the JSON-like values of the user defaults. Getters
 * check the stored shape and copy it into plain maps and lists; setters build a value, put it into
 * the user defaults and then synchronize to the disk. Update brackets pass straight through to the
 * user defaults' exclusive access.
 */
#include "foundation/settings/UserDefaultsBackend.h"

#include "foundation/core/KorviError.h"
#include "foundation/logging/Logger.h"

namespace korvi {
namespace {

const Logger& Log() {
  static const Logger log("Korvi.Settings");
  return log;
}

// The key serves only the error message. One value that is not a text fails the whole read, so a
// caller gets no partly filled map.
ConfigMap ReadDictionary(const UserDefaults::Value& dictionary, std::string_view key) {
  ConfigMap map;
  for (const auto& [name, value] : dictionary.items()) {
    if (!value.is_string())
      throw InvalidCastError("setting " + std::string(key) + " holds a " + value.type_name() + " under " + name +
                             " where a text belongs");
    map.emplace(name, value.get<std::string>());
  }
  return map;
}

UserDefaults::Value WriteDictionary(const ConfigMap& map) {
  // Starts as an explicit object so that an empty map is stored as an empty dictionary; a
  // default-made value would be null.
  UserDefaults::Value dictionary = UserDefaults::Value::object();
  for (const auto& [name, value] : map) dictionary[name] = value;
  return dictionary;
}

}  // namespace

UserDefaultsBackend::UserDefaultsBackend(std::shared_ptr<UserDefaults> defaults)
    : defaults_(defaults ? std::move(defaults) : UserDefaults::Standard()) {}

void UserDefaultsBackend::ReportLoadProblem() {
  const std::string problem = defaults_->LoadProblem();
  // The order matters: without a problem the flag stays unset, so a later call can still report
  // one. The exchange returns the old flag in one atomic step, so of several threads only the
  // first logs.
  if (problem.empty() || load_problem_reported_.exchange(true)) return;
  Log().Error("Settings start empty, the installation's identity and log settings are made anew: {0}", problem);
}

void UserDefaultsBackend::BeginUpdate() { defaults_->BeginExclusive(); }

void UserDefaultsBackend::EndUpdate() { defaults_->EndExclusive(); }

std::optional<std::string> UserDefaultsBackend::GetString(std::string_view key) { return defaults_->StringForKey(key); }

void UserDefaultsBackend::SetString(std::string_view key, std::string_view value) {
  defaults_->SetString(key, value);
  Synchronize();
}

std::optional<ConfigMap> UserDefaultsBackend::GetDictionary(std::string_view key) {
  const auto dictionary = defaults_->DictionaryForKey(key);
  if (!dictionary) return std::nullopt;
  return ReadDictionary(*dictionary, key);
}

void UserDefaultsBackend::SetDictionary(std::string_view key, const ConfigMap& map) {
  defaults_->SetObject(key, WriteDictionary(map));
  Synchronize();
}

std::optional<std::string> UserDefaultsBackend::GetAlternateString(std::string_view) {
  return std::string(kAlternateDefaultText);
}

void UserDefaultsBackend::SetAlternateString(std::string_view, std::string_view) {}

// A missing key gives nullopt, while a stored empty array gives an empty list. Shapes are checked
// from the outside in: the array, each element, then each text within it. A list of one good
// dictionary followed by a number throws at the second element, and the part already read is
// dropped.
std::optional<std::vector<ConfigMap>> UserDefaultsBackend::GetList(std::string_view key) {
  const auto stored = defaults_->ObjectForKey(key);
  if (!stored) return std::nullopt;
  if (!stored->is_array())
    throw InvalidCastError("setting " + std::string(key) + " holds a " + stored->type_name() + " where a list belongs");
  std::vector<ConfigMap> list;
  list.reserve(stored->size());
  for (const auto& element : *stored) {
    if (!element.is_object())
      throw InvalidCastError("setting " + std::string(key) + " holds a " + element.type_name() +
                             " in its list where a dictionary belongs");
    list.push_back(ReadDictionary(element, key));
  }
  return list;
}

void UserDefaultsBackend::SetList(std::string_view key, const std::vector<ConfigMap>& list) {
  // Made as an array from the start, so that an empty list reads back as a list and does not fail
  // the array check in GetList.
  UserDefaults::Value array = UserDefaults::Value::array();
  for (const ConfigMap& map : list) array.push_back(WriteDictionary(map));
  defaults_->SetObject(key, std::move(array));
  Synchronize();
}

void UserDefaultsBackend::Remove(std::string_view key) {
  defaults_->RemoveObject(key);
  Synchronize();
}

// Setters and Remove end here, after the change is already in memory. They return normally even
// when the write fails, so their callers cannot tell from the call whether the disk has the value.
void UserDefaultsBackend::Synchronize() {
  // The value stays in memory and goes to the disk with the next change that
  // can be written, so a failed write is reported but not raised.
  if (!defaults_->Synchronize()) Log().Error("Settings could not be written: {0}", defaults_->WriteProblem());
}

}  // namespace korvi
