/*
 * Keeps one process-wide table from names to builder functions, guarded by its mutex. Load looks
 * up the builder, runs it with the owner, then awakens the finished tree. An unknown name or a
 * null root throws.
 */
#include "platform/ui/InterfaceFiles.h"

#include <map>
#include <mutex>

#include "foundation/core/KorviError.h"

namespace korvi::ui {

namespace {

struct Registry {
  std::mutex mutex;  // guards builders
  std::map<std::string, InterfaceBuilder> builders;
};

Registry& GetRegistry() {
  static Registry registry;
  return registry;
}

// Children come first, so a view's AwakeFromInterface runs after its whole subtree has been
// awakened.
void Awake(View& view) {
  const auto children = view.Subviews();
  for (const auto& child : children) Awake(*child);
  view.AwakeFromInterface();
}

}  // namespace

void InterfaceFiles::Register(const std::string& name, InterfaceBuilder builder) {
  auto& r = GetRegistry();
  std::lock_guard lock(r.mutex);
  r.builders[name] = std::move(builder);
}

bool InterfaceFiles::Has(const std::string& name) {
  auto& r = GetRegistry();
  std::lock_guard lock(r.mutex);
  return r.builders.count(name) > 0;
}

std::shared_ptr<View> InterfaceFiles::Load(const std::string& name, ViewController* owner) {
  InterfaceBuilder builder;
  {
    auto& r = GetRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.builders.find(name);
    if (it == r.builders.end()) throw InvalidOperationError("no interface file named \"" + name + "\"");
    // Copied so that the builder runs unlocked; one that loads another interface would otherwise
    // lock the same mutex twice.
    builder = it->second;
  }
  std::shared_ptr<View> root = builder(owner);
  if (!root) throw InvalidOperationError("the interface file \"" + name + "\" built no view");
  Awake(*root);
  return root;
}

}  // namespace korvi::ui
