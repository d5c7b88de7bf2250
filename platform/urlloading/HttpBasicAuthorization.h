// The value of an Authorization header for HTTP Basic authentication
// (RFC 7617): "Basic " and the Base64 of the UTF-8 "user:password".
#pragma once

#include <string>

namespace korvi {

std::string HttpBasicAuthorization(const std::string& user, const std::string& password);

}  // namespace korvi
