/*
 * Creates one IosPlatform on demand, shares it under a mutex and installs it as the current
 * PlatformFacts.
 */
#include "foundation/platform/AppPlatform.h"

#include <mutex>

#include "foundation/platform/PlatformFacts.h"

namespace korvi {
namespace {

struct Kept {
  std::mutex lock;  // guards platform
  std::shared_ptr<IosPlatform> platform;
};

Kept& TheKept() {
  static Kept kept;
  return kept;
}

}  // namespace

std::shared_ptr<IosPlatform> InstallAppPlatform() {
  std::shared_ptr<IosPlatform> platform;
  {
    auto& kept = TheKept();
    std::lock_guard guard(kept.lock);
    if (!kept.platform) kept.platform = std::make_shared<IosPlatform>();
    platform = kept.platform;
  }
  // Runs after the lock is released, so SetCurrent never executes under it. Repeated calls install
  // the same object again.
  PlatformFacts::SetCurrent(platform);
  return platform;
}

std::shared_ptr<IosPlatform> AppPlatform() {
  auto& kept = TheKept();
  std::lock_guard guard(kept.lock);
  return kept.platform;
}

}  // namespace korvi
