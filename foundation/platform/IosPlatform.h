// The app's answers to every platform-facts question: device and system texts
// of the running system, the operating-system version, the system relay lookup
// and a random client token made once per object.
//
// Threads: every member may be called from any thread. The client token is
// guarded by its own lock; the relay lookup and context are swapped atomically.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "foundation/logging/OwnerLogger.h"
#include "foundation/platform/PlatformFacts.h"
#include "foundation/text/VersionNumber.h"

namespace korvi {

class IosPlatform final : public IPlatformFacts {
 public:
  // The descriptive version text starts with this, then the number.
  static constexpr std::string_view kOsVersionPrefix = "Version ";
  // FormattedText: this pattern filled with DeviceText.
  static constexpr std::string_view kFormattedTextPattern = "Korvi on {0}";
  static constexpr int32_t kFixedCode = 0xFD00;
  static constexpr int32_t kFixedTriple[3] = {1024, 2048, 1024};
  // The client token is the random text for this length (32 characters).
  static constexpr int32_t kClientTokenLength = 30;
  // The version of a version text that has neither two nor three parts.
  static constexpr VersionNumber kFallbackOsVersion{10, 0, 0};

  // Makes its own system relay lookup; context is kept for the app.
  explicit IosPlatform(std::shared_ptr<void> context = nullptr);

  std::string UnsetTextA() override { return {}; }
  // The device's model.
  std::string DeviceText() override;
  // The machine's network name.
  std::string SystemText() override;
  std::string UnsetTextB() override { return {}; }
  // Touches the current device and answers 0, whatever happens.
  int32_t ProbeValue() override;
  std::shared_ptr<void> OptionalObject() override { return nullptr; }
  std::shared_ptr<ISystemRelayLookup> RelayLookup() override { return relay_lookup_.load(); }
  std::string UnsetTextC() override { return {}; }
  std::string FormattedText() override;
  // The operating-system version; a part that is not a number throws FormatError.
  VersionNumber ParseOsVersion();
  std::string QueryWithArgument(std::string_view argument) override;
  std::string OsVersionString() override { return ParseOsVersion().ToString(); }
  // Passes DeviceText on.
  std::string ForwardedFact() override { return DeviceText(); }
  int32_t FixedCode() override { return kFixedCode; }
  void GetFixedTriple(int32_t& first, int32_t& second, int32_t& third) override;

  void SetRelayLookup(std::shared_ptr<ISystemRelayLookup> lookup) { relay_lookup_.store(std::move(lookup)); }
  std::shared_ptr<void> Context() const { return context_.load(); }
  void SetContext(std::shared_ptr<void> context) { context_.store(std::move(context)); }

  std::string ClientToken() override;
  // Base64 of ((length + 3) / 4) * 3 random bytes: length rounded up to a
  // multiple of four characters. A length below -3 throws InvalidArgumentError.
  static std::string CreateRandomText(int32_t length);
  std::string UnsupportedQuery() override;
  std::string OsVersionText() override;
  const OwnerLogger& Log() const { return log_; }

  // The steps of OsVersionText and ParseOsVersion on a given text.
  static std::string OsVersionTextFrom(std::string_view descriptive);
  static VersionNumber ParseOsVersionText(std::string_view versionText);

 private:
  std::mutex token_lock_;  // guards token_
  std::atomic<std::shared_ptr<void>> context_;
  std::atomic<std::shared_ptr<ISystemRelayLookup>> relay_lookup_;
  std::string token_;
  OwnerLogger log_;
};

}  // namespace korvi
