// The seam between the portable libraries and the device: the questions they may
// ask about the device and system (IPlatformFacts), the process-wide provider
// of the answers, the provider in place until the app installs its own, and
// the system relay lookup's interface.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvi {

// One relay server.
struct RelayEndpoint {
  RelayEndpoint() = default;
  RelayEndpoint(std::string host, int32_t port) : Host(std::move(host)), Port(port) {}

  std::string Host;
  int32_t Port = 0;

  bool operator==(const RelayEndpoint&) const = default;
};

// Which HTTP relays the system's network configuration wants a connection to a
// target to go through.
class ISystemRelayLookup {
 public:
  // Gets the lookup as sender and the relays; runs once, on a thread of the lookup.
  using Callback = std::function<void(ISystemRelayLookup* sender, std::vector<RelayEndpoint> relays)>;

  virtual ~ISystemRelayLookup() = default;
  // The relays when they are known at once; nullopt when they will come
  // through the callback.
  virtual std::optional<std::vector<RelayEndpoint>> GetRelays(std::string_view targetUri, Callback callback) = 0;
};

class IPlatformFacts {
 public:
  virtual ~IPlatformFacts() = default;

  virtual std::string UnsetTextA() = 0;
  virtual std::string DeviceText() = 0;
  virtual std::string SystemText() = 0;
  virtual std::string UnsetTextB() = 0;
  virtual int32_t ProbeValue() = 0;
  virtual std::shared_ptr<void> OptionalObject() = 0;
  // nullptr when the platform has no relay lookup.
  virtual std::shared_ptr<ISystemRelayLookup> RelayLookup() = 0;
  virtual std::string UnsetTextC() = 0;
  virtual std::string FormattedText() = 0;
  virtual std::string QueryWithArgument(std::string_view argument) = 0;
  // The operating-system version as "major.minor.build".
  virtual std::string OsVersionString() = 0;
  virtual std::string ForwardedFact() = 0;
  virtual int32_t FixedCode() = 0;
  virtual void GetFixedTriple(int32_t& first, int32_t& second, int32_t& third) = 0;
  // A random text made once per provider object.
  virtual std::string ClientToken() = 0;
  virtual std::string UnsupportedQuery() = 0;
  // The operating-system version as the platform describes it.
  virtual std::string OsVersionText() = 0;
};

// Answers ProbeValue with 0 and fails every other question with
// NotImplementedError.
class DefaultPlatformFacts final : public IPlatformFacts {
 public:
  static constexpr std::string_view kNotImplementedMessage = "No platform facts are installed yet.";

  std::string UnsetTextA() override { Fail(); }
  std::string DeviceText() override { Fail(); }
  std::string SystemText() override { Fail(); }
  std::string UnsetTextB() override { Fail(); }
  int32_t ProbeValue() override { return 0; }
  std::shared_ptr<void> OptionalObject() override { Fail(); }
  std::shared_ptr<ISystemRelayLookup> RelayLookup() override { Fail(); }
  std::string UnsetTextC() override { Fail(); }
  std::string FormattedText() override { Fail(); }
  std::string QueryWithArgument(std::string_view) override { Fail(); }
  std::string OsVersionString() override { Fail(); }
  std::string ForwardedFact() override { Fail(); }
  int32_t FixedCode() override { Fail(); }
  void GetFixedTriple(int32_t&, int32_t&, int32_t&) override { Fail(); }
  std::string ClientToken() override { Fail(); }
  std::string UnsupportedQuery() override { Fail(); }
  std::string OsVersionText() override { Fail(); }

 private:
  [[noreturn]] static void Fail();
};

class PlatformFacts {
 public:
  // The installed provider: a DefaultPlatformFacts until the app installs its
  // own at start-up, before other threads use it. nullptr is kept as given.
  static std::shared_ptr<IPlatformFacts> Current();
  static void SetCurrent(std::shared_ptr<IPlatformFacts> facts);
};

}  // namespace korvi
