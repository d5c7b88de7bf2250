// The seven service names a client may ask of its peer, with their channel
// codes, counterparts and aliases. Names compare exactly (case-sensitive).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvi {

class ServiceNameCodes {
 public:
  static constexpr std::array<std::string_view, 7> kNames = {
      "RemoteDesktop", "DesktopViewer", "DesktopShare", "FileServer", "FileClient", "ShellServer", "ShellClient"};
  // The one alias of name 5: the target name the default-port lookup knows first.
  static constexpr std::string_view kFileClientAlias = "FileTarget";

  // Fail with FormattedFailureException naming the service when it is none of the seven.
  static int32_t GetCode(std::string_view name);
  static std::string GetCounterpart(std::string_view name);
  // Never fails; a new list on every call.
  static std::vector<std::string> GetAliases(std::string_view name);
};

}  // namespace korvi
