// A failed URL load as the platform reports it: a code of the URL-loading
// error domain, the failure's text and the URL that failed. The codes are the
// platform's; callers tell failures apart by them.
#pragma once

#include <string>

namespace korvi {

namespace url_error {
constexpr int kUnknown = -1;
constexpr int kCancelled = -999;
constexpr int kBadUrl = -1000;
constexpr int kTimedOut = -1001;
constexpr int kUnsupportedUrl = -1002;
constexpr int kCannotFindHost = -1003;
constexpr int kCannotConnectToHost = -1004;
constexpr int kNetworkConnectionLost = -1005;
constexpr int kHttpTooManyRedirects = -1007;
constexpr int kBadServerResponse = -1011;
constexpr int kUserCancelledAuthentication = -1012;
constexpr int kSecureConnectionFailed = -1200;
constexpr int kServerCertificateUntrusted = -1202;
}  // namespace url_error

struct UrlError {
  int code = url_error::kUnknown;
  std::string description;
  std::string failingUrl;
};

}  // namespace korvi
