/*
 * Answers platform queries from the current device and operating system, and throws
 * NotImplementedError for those it does not support. Version text passes through two steps:
 * OsVersionTextFrom trims the system's description, then ParseOsVersionText splits it into
 * numbers. The client token is random text made on first use and then kept.
 */
#include "foundation/platform/IosPlatform.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <vector>

#include "foundation/text/InvariantNumbers.h"
#include "foundation/core/KorviError.h"
#include "foundation/platform/PlatformLog.h"
#include "foundation/platform/SystemRelayLookup.h"
#include "platform/device/DeviceFacts.h"

namespace korvi {
IosPlatform::IosPlatform(std::shared_ptr<void> context)
    : context_(std::move(context)),
      relay_lookup_(std::make_shared<SystemRelayLookup>()),
      log_(PlatformLog(), this) {}

std::string IosPlatform::DeviceText() { return CurrentDevice::Get().Model(); }

std::string IosPlatform::SystemText() { return HostName(); }

// Reads the system name but discards both the value and any exception, so the caller gets 0 either
// way.
int32_t IosPlatform::ProbeValue() {
  try {
    (void)CurrentDevice::Get().SystemName().size();
  } catch (...) {
  }
  return 0;
}

std::string IosPlatform::FormattedText() {
  return fmt::format(fmt::runtime(kFormattedTextPattern), DeviceText());
}

VersionNumber IosPlatform::ParseOsVersion() { return ParseOsVersionText(OsVersionText()); }

std::string IosPlatform::QueryWithArgument(std::string_view) {
  throw NotImplementedError("This platform does not answer queries with an argument.");
}

void IosPlatform::GetFixedTriple(int32_t& first, int32_t& second, int32_t& third) {
  first = kFixedTriple[0];
  second = kFixedTriple[1];
  third = kFixedTriple[2];
}

std::string IosPlatform::ClientToken() {
  std::lock_guard guard(token_lock_);
  // The lock is held while the text is made, so concurrent first callers get the same token. If
  // creation throws, token_ stays empty and the next call tries again.
  if (token_.empty()) token_ = CreateRandomText(kClientTokenLength);
  return token_;
}

std::string IosPlatform::CreateRandomText(int32_t length) {
  // Rounds up to whole Base64 groups of 4 characters from 3 bytes: length 5 gives 2 groups, 6
  // bytes and 8 characters, with no '=' padding. The 64-bit sum keeps the + 3 from overflowing.
  const int64_t groups = (int64_t{length} + 3) / 4;
  if (groups < 0) throw InvalidArgumentError("a random text of " + std::to_string(length) + " characters");
  std::vector<uint8_t> bytes;
  try {
    bytes = RandomBytes(static_cast<std::size_t>(groups * 3));
  } catch (const std::runtime_error& error) {
    throw KorviError(error.what());
  }
  // The extra character is room for the terminating NUL that EVP_EncodeBlock writes; its return
  // value leaves that out, so the resize below drops it.
  std::string text(static_cast<std::size_t>(groups * 4) + 1, '\0');
  const int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(), static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(written));
  return text;
}

std::string IosPlatform::UnsupportedQuery() {
  throw NotImplementedError("This platform does not answer this query.");
}

std::string IosPlatform::OsVersionText() { return OsVersionTextFrom(OperatingSystemVersionText()); }

std::string IosPlatform::OsVersionTextFrom(std::string_view descriptive) {
  if (descriptive.starts_with(kOsVersionPrefix)) descriptive.remove_prefix(kOsVersionPrefix.size());
  // Cuts off a bracketed suffix: "17.4 (Build 1)" becomes "17.4 ", and the trim then removes the
  // blank.
  if (const std::size_t open = descriptive.find('('); open != std::string_view::npos)
    descriptive = descriptive.substr(0, open);
  return std::string(TrimWhiteSpace(descriptive));
}

VersionNumber IosPlatform::ParseOsVersionText(std::string_view versionText) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t dot = versionText.find('.', start);
    parts.push_back(versionText.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // "17.4.1" has three parts and "17.4" two, with build 0. A lone "17", an empty text or four
  // parts give the fallback without parsing any number.
  if (parts.size() != 2 && parts.size() != 3) return kFallbackOsVersion;
  VersionNumber version;
  version.major = ParseInt32(parts[0], "the system version's major part");
  version.minor = ParseInt32(parts[1], "the system version's minor part");
  version.build = parts.size() == 3 ? ParseInt32(parts[2], "the system version's build part") : 0;
  return version;
}

}  // namespace korvi
