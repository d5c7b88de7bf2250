// The device the app runs on and its operating system, as the platform
// describes them, answered from the running system; and the platform's secure
// random source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korvi {

// The current device; its texts are read once, when it is first asked for.
class CurrentDevice {
 public:
  // Throws std::runtime_error when the system does not describe itself.
  static const CurrentDevice& Get();

  // The device's model: the machine's hardware name ("x86_64").
  const std::string& Model() const { return model_; }
  // The operating system's name ("Linux").
  const std::string& SystemName() const { return system_name_; }
  // The operating system's release ("6.1.0-18-amd64").
  const std::string& SystemVersion() const { return system_version_; }

 private:
  CurrentDevice();
  std::string model_;
  std::string system_name_;
  std::string system_version_;
  std::string build_;
  friend std::string OperatingSystemVersionText();
};

// The descriptive version text: "Version " and the release's leading numbers,
// then the full release and build in parentheses, for example
// "Version 6.1.0 (Linux 6.1.0-18-amd64 #1 SMP Debian)".
std::string OperatingSystemVersionText();

// The name this machine goes by on the network.
std::string HostName();

// count bytes of the system's secure random source; throws std::runtime_error
// when it fails.
std::vector<uint8_t> RandomBytes(std::size_t count);

}  // namespace korvi
