// The addresses of a web sign-in come from the gateway's answer, that is from
// the peer: a page the app loads for the user must be the gateway's own and
// reached over https, so a hostile or broken peer cannot send the user to a
// page of its choosing that looks like the gateway's sign-in.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace korvi {

// True when address is an absolute https URL whose host is gatewayHost
// (compared without regard to case).
bool IsGatewaySignInAddress(std::string_view address, std::string_view gatewayHost);

// The three texts a web sign-in needs, read from the sign-in failure's
// parameters under the keys of the screen's text table.
struct WebSignInRequest {
  std::string signInPage;
  std::string completionAddress;
  std::string cookieName;
};

// The parameters read, or the key of the first one that is missing or empty.
struct WebSignInParse {
  std::optional<WebSignInRequest> request;
  std::string missingKey;
};
WebSignInParse ReadWebSignInParameters(const std::map<std::string, std::string>& parameters);

}  // namespace korvi
