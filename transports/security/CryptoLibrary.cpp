/*
 * Loads OpenSSL's providers and algorithms once and keeps either the complete set or the text of
 * the failure. Loading runs in a fixed order, context, providers, then fetches, and stops at the
 * first thing missing. Error texts come from OpenSSL's per-thread queue, which is emptied whenever
 * one is read.
 */
#include "transports/security/CryptoLibrary.h"

#include <stdexcept>

#include <openssl/err.h>
#include <openssl/kdf.h>
#include <openssl/provider.h>

#include "transports/security/SecurityLog.h"

namespace korvi {
namespace {

// Takes the oldest queued error and discards the rest, so that a later failure doesn't report a
// leftover of this one.
std::string OpenSslErrorText() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "no OpenSSL error queued";
  char text[256] = {};
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

[[noreturn]] void Unavailable(const std::string& what) {
  throw CryptoUnavailableError("OpenSSL cannot provide " + what + " (" + OpenSslErrorText() +
                               "); channel security needs OpenSSL 3 with its default and legacy providers");
}

// Turns a null fetch into an exception, so a returned set has no null algorithm in it.
template <class T>
T* Need(T* fetched, const char* name) {
  if (!fetched) Unavailable(name);
  return fetched;
}

CryptoAlgorithms Load() {
  CryptoAlgorithms a;
  // Both providers are loaded into this context only. Once any provider is loaded explicitly,
  // OpenSSL no longer adds the default one by itself, hence the explicit load of both.
  a.Context = OSSL_LIB_CTX_new();
  if (!a.Context) Unavailable("a library context");
  if (!OSSL_PROVIDER_load(a.Context, "default")) Unavailable("its default provider");
  if (!OSSL_PROVIDER_load(a.Context, "legacy")) Unavailable("its legacy provider (needed for MD4 and RC4)");
  a.Md4 = Need(EVP_MD_fetch(a.Context, "MD4", nullptr), "MD4");
  a.Md5 = Need(EVP_MD_fetch(a.Context, "MD5", nullptr), "MD5");
  a.Sha1 = Need(EVP_MD_fetch(a.Context, "SHA1", nullptr), "SHA-1");
  a.Sha256 = Need(EVP_MD_fetch(a.Context, "SHA256", nullptr), "SHA-256");
  a.Hmac = Need(EVP_MAC_fetch(a.Context, "HMAC", nullptr), "HMAC");
  a.Tls1Prf = Need(EVP_KDF_fetch(a.Context, "TLS1-PRF", nullptr), "the TLS 1.0 PRF");
  a.TripleDesCbc = Need(EVP_CIPHER_fetch(a.Context, "DES-EDE3-CBC", nullptr), "Triple DES");
  a.Aes128Cbc = Need(EVP_CIPHER_fetch(a.Context, "AES-128-CBC", nullptr), "AES-128");
  a.Aes192Cbc = Need(EVP_CIPHER_fetch(a.Context, "AES-192-CBC", nullptr), "AES-192");
  a.Aes256Cbc = Need(EVP_CIPHER_fetch(a.Context, "AES-256-CBC", nullptr), "AES-256");
  a.Rc4 = Need(EVP_CIPHER_fetch(a.Context, "RC4", nullptr), "RC4 (legacy provider)");
  return a;
}

}  // namespace

const CryptoAlgorithms& Crypto() {
  // Kept for the whole process and never freed, so that nothing is torn down
  // while another thread may still use it. A failed load is remembered and
  // reported again on every use, with its text.
  struct Loaded {
    const CryptoAlgorithms* algorithms = nullptr;
    std::string failure;
  };
  // The language runs this initialiser once, even when several threads arrive together; the others
  // wait for it. The failure is therefore logged a single time, however often callers see the
  // exception.
  static const Loaded* const loaded = [] {
    auto* result = new Loaded;
    try {
      result->algorithms = new CryptoAlgorithms(Load());
    } catch (const CryptoUnavailableError& e) {
      SecurityLog().Error("{0}", e.what());
      result->failure = e.what();
    }
    return result;
  }();
  // Each caller gets a new exception built from the stored text, because the error queue was
  // already emptied during loading.
  if (!loaded->algorithms) throw CryptoUnavailableError(loaded->failure);
  return *loaded->algorithms;
}

// Call it directly after the failing OpenSSL call and on the same thread; another OpenSSL call in
// between could change the queued error.
void ThrowCryptoFailure(const std::string& step) {
  throw CryptoOperationError(step + " failed: " + OpenSslErrorText());
}

}  // namespace korvi
