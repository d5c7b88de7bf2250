/*
 * Keeps one provider behind a mutex; readers receive a copy, so they can call it after the lock is
 * released.
 */
#include <mutex>

#include "protocol/transport/Transport.h"

namespace korvi {
namespace {
std::mutex provider_mutex;
StreamUpgraderProvider provider;
}  // namespace

StreamUpgraderProvider FallbackUpgraderProvider() {
  std::lock_guard lock(provider_mutex);
  return provider;
}

void SetFallbackUpgraderProvider(StreamUpgraderProvider next) {
  std::lock_guard lock(provider_mutex);
  provider = std::move(next);
}

}  // namespace korvi
