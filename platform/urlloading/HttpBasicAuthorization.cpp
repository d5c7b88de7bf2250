/*
 * Joins user and password with a colon and has OpenSSL encode the pair as Base64.
 */
#include "platform/urlloading/HttpBasicAuthorization.h"

#include <openssl/evp.h>

#include <vector>

namespace korvi {

std::string HttpBasicAuthorization(const std::string& user, const std::string& password) {
  const std::string pair = user + ":" + password;
  // Base64 writes 4 characters per 3 bytes, and a terminating zero.
  std::vector<unsigned char> out(4 * ((pair.size() + 2) / 3) + 1);
  // The returned count omits the terminating zero: two empty strings give ":", 4 characters in a
  // 5-byte buffer.
  const int written = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(pair.data()),
                                      static_cast<int>(pair.size()));
  return "Basic " + std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(written));
}

}  // namespace korvi
