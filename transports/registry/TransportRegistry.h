// The process-wide plug-in point of the transports: the transport libraries
// register a factory per kind at start-up, the client connection asks for a
// new transport of a kind, and the TLS library installs the provider of the
// in-place upgrade, which the connection engine reads through its fallback
// provider.
//
// Threads: registrations are meant to be complete before the first connect;
// a mutex still guards the tables, so a late registration is never torn.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include "protocol/transport/Transport.h"

namespace korvi {

class ITransportFactory {
 public:
  virtual ~ITransportFactory() = default;
  // A new transport for the kind, or null when the factory does not make it.
  virtual std::shared_ptr<ITransport> Create(int32_t kind) = 0;
};

class IKindServiceFactory {
 public:
  virtual ~IKindServiceFactory() = default;
  virtual std::shared_ptr<void> Create(int32_t kind) = 0;
};

class IStreamUpgradeProvider {
 public:
  virtual ~IStreamUpgradeProvider() = default;
  // A new upgrader on every call.
  virtual std::unique_ptr<IStreamUpgrader> Create() = 0;
};

namespace registry_text {
constexpr std::string_view kDuplicateTransport = "A transport factory is already registered for this kind.";
constexpr std::string_view kDuplicateKindService = "A kind service is already registered for this kind.";
constexpr std::string_view kNoKindService = "No kind service is registered for this kind.";
}  // namespace registry_text

class TransportRegistry {
 public:
  TransportRegistry() = default;
  TransportRegistry(const TransportRegistry&) = delete;
  TransportRegistry& operator=(const TransportRegistry&) = delete;

  // The process-wide registry; its upgrade provider is the engine's fallback provider.
  static TransportRegistry& Default();

  // InvalidArgumentError when the kind already has one; the first one stays.
  void RegisterTransport(int32_t kind, std::shared_ptr<ITransportFactory> factory);
  void RegisterKindService(int32_t kind, std::shared_ptr<IKindServiceFactory> provider);

  // The factory's transport for the kind (may be null); OperationException
  // when no factory is registered for it, as for an unknown scheme.
  std::shared_ptr<ITransport> CreateTransport(int32_t kind) const;
  // ClientException (reported) when no provider is registered for the kind.
  std::shared_ptr<void> CreateKindService(int32_t kind) const;

  std::shared_ptr<IStreamUpgradeProvider> FallbackProvider() const;
  // Replaces the provider; on the default registry the engine's in-place
  // upgrade then uses it.
  void SetFallbackProvider(std::shared_ptr<IStreamUpgradeProvider> provider);
  // A new upgrader from the provider, or null when none is set.
  std::unique_ptr<IStreamUpgrader> CreateStreamUpgrader() const;

 private:
  mutable std::mutex mutex_;
  std::map<int32_t, std::shared_ptr<ITransportFactory>> transport_factories_;
  std::map<int32_t, std::shared_ptr<IKindServiceFactory>> kind_services_;
  std::shared_ptr<IStreamUpgradeProvider> fallback_provider_;
};

}  // namespace korvi
