// Texts by key in a neutral table and optional per-culture tables, and the
// process-wide culture choice a text table answers in.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace korvi {

using LocalizedTable = std::map<std::string, std::string, std::less<>>;

// The culture's own text for a key when it has one, else the neutral text.
inline std::optional<std::string> LookupLocalized(const LocalizedTable& neutral, const LocalizedTable* culture,
                                                  std::string_view key) {
  if (culture) {
    if (auto it = culture->find(key); it != culture->end()) return it->second;
  }
  if (auto it = neutral.find(key); it != neutral.end()) return it->second;
  return std::nullopt;
}

// A culture chosen by the user or a test; empty means the system's own.
class CultureChoice {
 public:
  std::string Get() const {
    std::lock_guard lock(mutex_);
    return culture_;
  }
  void Set(std::string culture) {
    std::lock_guard lock(mutex_);
    culture_ = std::move(culture);
  }

 private:
  mutable std::mutex mutex_;
  std::string culture_;
};

}  // namespace korvi
