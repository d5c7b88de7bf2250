// The OpenSSL primitives channel security uses, fetched once from a library
// context of our own that has the default and the legacy provider loaded (MD4
// and RC4 live only in the legacy one). A missing provider or algorithm fails
// the first use with CryptoUnavailableError, which names what is missing.
#pragma once

#include <string>

#include <openssl/evp.h>

#include "foundation/core/KorviError.h"

namespace korvi {

// OpenSSL cannot provide an algorithm channel security needs.
class CryptoUnavailableError : public KorviError {
 public:
  using KorviError::KorviError;
};

// An OpenSSL call failed while computing; the text names the step, never the data.
class CryptoOperationError : public KorviError {
 public:
  using KorviError::KorviError;
};

struct CryptoAlgorithms {
  OSSL_LIB_CTX* Context = nullptr;
  EVP_MD* Md4 = nullptr;
  EVP_MD* Md5 = nullptr;
  EVP_MD* Sha1 = nullptr;
  EVP_MD* Sha256 = nullptr;
  EVP_MAC* Hmac = nullptr;
  EVP_KDF* Tls1Prf = nullptr;
  EVP_CIPHER* TripleDesCbc = nullptr;
  EVP_CIPHER* Aes128Cbc = nullptr;
  EVP_CIPHER* Aes192Cbc = nullptr;
  EVP_CIPHER* Aes256Cbc = nullptr;
  EVP_CIPHER* Rc4 = nullptr;
};

// Loads the providers and fetches every algorithm on the first call (thread-safe);
// later calls return the same objects, which live for the rest of the process.
// Throws CryptoUnavailableError on every call when something is missing.
const CryptoAlgorithms& Crypto();

// Throws CryptoOperationError with `step` and OpenSSL's first queued error.
[[noreturn]] void ThrowCryptoFailure(const std::string& step);

}  // namespace korvi
