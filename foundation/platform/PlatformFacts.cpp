/*
 * Holds the process-wide provider in one atomic shared pointer that PlatformFacts reads and
 * replaces, so a reader keeps the provider it loaded alive even after a swap.
 */
#include "foundation/platform/PlatformFacts.h"

#include <atomic>

#include "foundation/core/KorviError.h"

namespace korvi {
namespace {

std::atomic<std::shared_ptr<IPlatformFacts>>& Installed() {
  // Made on first use, so static initialisers elsewhere can already ask.
  static std::atomic<std::shared_ptr<IPlatformFacts>> facts{std::make_shared<DefaultPlatformFacts>()};
  return facts;
}

}  // namespace

void DefaultPlatformFacts::Fail() { throw NotImplementedError(std::string(kNotImplementedMessage)); }

std::shared_ptr<IPlatformFacts> PlatformFacts::Current() { return Installed().load(); }

void PlatformFacts::SetCurrent(std::shared_ptr<IPlatformFacts> facts) { Installed().store(std::move(facts)); }

}  // namespace korvi
