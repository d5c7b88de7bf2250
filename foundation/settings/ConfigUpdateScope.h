// One read-make-store step on the settings store: while it lives it holds the
// store's update bracket, so that what is read inside it is what is on the
// disk and nothing another process writes can fall between the read and the
// write. Brackets nest; main use: the stored lists' changes.
#pragma once

#include <memory>

#include "foundation/settings/ConfigStore.h"

namespace korvi {

class ConfigUpdateScope {
 public:
  // Over the store in use (InvalidOperationError when none is set); with
  // `active` false it holds nothing, for callers that keep nothing stored.
  explicit ConfigUpdateScope(bool active = true) : backend_(active ? ConfigStore::Store() : nullptr) {
    if (backend_) backend_->BeginUpdate();
  }
  ~ConfigUpdateScope() {
    if (backend_) backend_->EndUpdate();
  }
  ConfigUpdateScope(const ConfigUpdateScope&) = delete;
  ConfigUpdateScope& operator=(const ConfigUpdateScope&) = delete;

  // The store; only for an active scope.
  IConfigBackend& Store() const { return *backend_; }

 private:
  std::shared_ptr<IConfigBackend> backend_;
};

}  // namespace korvi
