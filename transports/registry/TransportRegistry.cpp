/*
 * Keeps factories by transport kind and passes creation requests on to them. Lookups copy a shared
 * pointer under the mutex and call the factory after releasing it. The default instance also
 * forwards its upgrade provider to the engine's fallback hook; other instances keep theirs to
 * themselves.
 */
#include "transports/registry/TransportRegistry.h"

#include <string>

#include "foundation/clienterrors/ClientException.h"

namespace korvi {

TransportRegistry& TransportRegistry::Default() {
  static TransportRegistry registry;
  return registry;
}

void TransportRegistry::RegisterTransport(int32_t kind, std::shared_ptr<ITransportFactory> factory) {
  std::lock_guard lock(mutex_);
  // The check and the insertion share one lock, so two threads registering the same kind can't
  // both succeed.
  if (transport_factories_.contains(kind)) throw InvalidArgumentError(std::string(registry_text::kDuplicateTransport));
  transport_factories_.emplace(kind, std::move(factory));
}

void TransportRegistry::RegisterKindService(int32_t kind, std::shared_ptr<IKindServiceFactory> provider) {
  std::lock_guard lock(mutex_);
  if (kind_services_.contains(kind)) throw InvalidArgumentError(std::string(registry_text::kDuplicateKindService));
  kind_services_.emplace(kind, std::move(provider));
}

std::shared_ptr<ITransport> TransportRegistry::CreateTransport(int32_t kind) const {
  // The copy keeps the factory alive outside the lock, and a slow Create, or one that calls back
  // into the registry, doesn't block on the non-recursive mutex.
  std::shared_ptr<ITransportFactory> factory;
  {
    std::lock_guard lock(mutex_);
    auto found = transport_factories_.find(kind);
    if (found != transport_factories_.end()) factory = found->second;
  }
  // A kind registered with a null factory ends here too, like one never registered.
  if (!factory) throw OperationException();
  return factory->Create(kind);
}

std::shared_ptr<void> TransportRegistry::CreateKindService(int32_t kind) const {
  std::shared_ptr<IKindServiceFactory> provider;
  {
    std::lock_guard lock(mutex_);
    auto found = kind_services_.find(kind);
    if (found != kind_services_.end()) provider = found->second;
  }
  if (!provider) throw ClientException(std::string(registry_text::kNoKindService), true);
  return provider->Create(kind);
}

std::shared_ptr<IStreamUpgradeProvider> TransportRegistry::FallbackProvider() const {
  std::lock_guard lock(mutex_);
  return fallback_provider_;
}

void TransportRegistry::SetFallbackProvider(std::shared_ptr<IStreamUpgradeProvider> provider) {
  {
    std::lock_guard lock(mutex_);
    fallback_provider_ = provider;
  }
  // Separate instances, such as those in tests, must not change the process-wide hook.
  if (this != &Default()) return;
  if (!provider) {
    SetFallbackUpgraderProvider({});
    return;
  }
  // The lambda owns a share of the provider, so it stays usable for as long as the hook holds the
  // lambda.
  SetFallbackUpgraderProvider([provider] { return provider->Create(); });
}

std::unique_ptr<IStreamUpgrader> TransportRegistry::CreateStreamUpgrader() const {
  std::shared_ptr<IStreamUpgradeProvider> provider = FallbackProvider();
  return provider ? provider->Create() : nullptr;
}

}  // namespace korvi
