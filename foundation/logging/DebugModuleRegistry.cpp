/*
 * Keeps the known debug modules and the enabled ones in two lists behind one mutex. Each public
 * method holds the lock for its whole run, while the list helpers take none and rely on their
 * caller. An enabled entry is always registered too: enabling adds to both lists and unregistering
 * removes from both.
 */
#include "foundation/logging/DebugModuleRegistry.h"

#include <algorithm>
#include <mutex>

namespace korvi {
namespace {

struct Registry {
  std::mutex mutex;
  std::vector<std::string> registered;
  std::vector<std::string> enabled;
};

// Built on first use, so static initialisers elsewhere can register entries whatever their order.
Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

bool Contains(const std::vector<std::string>& list, const std::string& entry) {
  return std::find(list.begin(), list.end(), entry) != list.end();
}

void Erase(std::vector<std::string>& list, const std::string& entry) {
  list.erase(std::remove(list.begin(), list.end(), entry), list.end());
}

}  // namespace

// Leaves the enable mark alone: registering an enabled entry again neither duplicates nor disables
// it.
void DebugModuleRegistry::Register(const std::string& entry) {
  auto& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  if (!Contains(r.registered, entry)) r.registered.push_back(entry);
}

void DebugModuleRegistry::Register(const std::string& entry, bool enabled) {
  auto& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  if (!Contains(r.registered, entry)) r.registered.push_back(entry);
  if (enabled) {
    if (!Contains(r.enabled, entry)) r.enabled.push_back(entry);
  } else {
    Erase(r.enabled, entry);
  }
}

void DebugModuleRegistry::Unregister(const std::string& entry) {
  auto& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  Erase(r.registered, entry);
  Erase(r.enabled, entry);
}

bool DebugModuleRegistry::IsEnabled(const std::string& entry) {
  auto& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  return Contains(r.enabled, entry);
}

// The copy is finished before the lock is released, so callers can walk it while others register.
std::vector<std::string> DebugModuleRegistry::Entries() {
  auto& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  return r.registered;
}

}  // namespace korvi
