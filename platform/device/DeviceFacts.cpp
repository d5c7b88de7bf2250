/*
 * Answers questions about the running system from uname, gethostname and OpenSSL's generator. The
 * uname texts are read once into a shared CurrentDevice, which OperatingSystemVersionText then
 * formats; HostName and RandomBytes ask afresh on each call.
 */
#include "platform/device/DeviceFacts.h"

#include <climits>
#include <openssl/rand.h>
#include <stdexcept>
#include <sys/utsname.h>
#include <unistd.h>

namespace korvi {
namespace {

// The leading run of digits and dots of a release text ("6.1.0" of
// "6.1.0-18-amd64"), without a dot at its end.
std::string LeadingVersionNumbers(const std::string& release) {
  // For "6.1.-rc" the first loop stops at 4 and the second drops the dot, giving "6.1"; "rolling"
  // gives an empty text.
  std::size_t end = 0;
  while (end < release.size() && ((release[end] >= '0' && release[end] <= '9') || release[end] == '.')) ++end;
  while (end > 0 && release[end - 1] == '.') --end;
  return release.substr(0, end);
}

}  // namespace

CurrentDevice::CurrentDevice() {
  struct utsname names {};
  if (::uname(&names) != 0) throw std::runtime_error("the system does not describe itself");
  model_ = names.machine;
  system_name_ = names.sysname;
  system_version_ = names.release;
  build_ = names.version;
}

const CurrentDevice& CurrentDevice::Get() {
  // If the constructor throws, the static stays unset and the next call tries again.
  static const CurrentDevice device;
  return device;
}

std::string OperatingSystemVersionText() {
  const CurrentDevice& device = CurrentDevice::Get();
  return "Version " + LeadingVersionNumbers(device.system_version_) + " (" + device.system_name_ + " " +
         device.system_version_ + " " + device.build_ + ")";
}

std::string HostName() {
  char name[HOST_NAME_MAX + 1] = {};
  // The last byte stays zero, because a truncated name may come without a terminator.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::vector<uint8_t> RandomBytes(std::size_t count) {
  std::vector<uint8_t> bytes(count);
  if (count > static_cast<std::size_t>(INT_MAX)) throw std::runtime_error("too many random bytes asked for at once");
  if (count > 0 && RAND_bytes(bytes.data(), static_cast<int>(count)) != 1)
    throw std::runtime_error("the system's random source failed");
  return bytes;
}

}  // namespace korvi
