/*
 * Chooses a default port from the scheme alone, ignoring ASCII letter case, with 0 meaning that
 * there is none. The service variant only filters by name before handing the scheme on.
 */
#include "transports/registry/ConnectDefaults.h"

#include <algorithm>
#include <string>

#include "transports/registry/SchemeNames.h"

namespace korvi {

int32_t ConnectDefaults::DefaultPort(std::string_view scheme) {
  const std::string name = ToSchemeCase(scheme);
  if (name == connect_defaults::kPlainSchemeName || name == scheme_name::kTcp || name == scheme_name::kWebSocket)
    return connect_defaults::kPlainPort;
  if (name == scheme_name::kTls || name == scheme_name::kSecureWebSocket) return connect_defaults::kSecurePort;
  return 0;
}

int32_t ConnectDefaults::DefaultPortForService(std::string_view service, std::string_view scheme) {
  const auto& names = connect_defaults::kServiceNames;
  // Unlike the scheme, the service isn't lowered first: "console" gives 0 even with "ws".
  if (std::find(names.begin(), names.end(), service) == names.end()) return 0;
  return DefaultPort(scheme);
}

}  // namespace korvi
