// The options that describe a host, with a process-wide default instance and
// a rendering of the options that differ from their defaults.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvi {

enum class HostOptionMode : int32_t { Mode0 = 0, Mode1 = 1, Mode2 = 2 };
enum class HostOptionStyle : int32_t { Style0 = 0, Style1 = 1, Style2 = 2 };

class HostOptions {
 public:
  static constexpr const char* kDefaultText1 = "default";

  HostOptions(HostOptionMode mode, HostOptionStyle style) : Enum1(mode), Enum2(style) {}
  HostOptions(const HostOptions&) = default;
  HostOptions& operator=(const HostOptions&) = default;

  bool Flag1 = false;
  std::optional<std::string> Text1 = std::string(kDefaultText1);
  bool Flag2 = false;
  int32_t Number = 0;
  HostOptionMode Enum1;
  HostOptionStyle Enum2;
  std::optional<std::string> Text2;
  std::optional<std::string> Text3;
  std::optional<std::string> Text4;
  std::optional<std::string> Text5;
  std::optional<std::string> Text6;
  std::optional<std::string> Text7;
  std::optional<std::string> Text8;
  bool Flag3 = false;
  std::optional<std::string> Text9;

  // The process-wide default, made on first use as (Mode1, Style0).
  static std::shared_ptr<HostOptions> Default();
  // Forgets the default; the next Default() makes a new one.
  static void ResetDefault();

  // All fifteen values in declaration order, on one line.
  std::string Describe() const;
  // The options that differ from their constructed values, as option texts.
  std::vector<std::string> ToOptionList() const;
};

}  // namespace korvi
