// The server-trust results a caller sees when a server's certificate is
// judged, built on OpenSSL's verification of the chain and the name.
#pragma once

#include <cstdint>
#include <string>

namespace korvi {

enum class ServerTrustResult : int32_t {
  Invalid = 0,
  Proceed = 1,      // trusted because the user said so
  Confirm = 2,
  Deny = 3,
  Unspecified = 4,  // trusted by the system's anchors; the user said nothing
  RecoverableTrustFailure = 5,  // untrusted, but the user may accept it
  FatalTrustFailure = 6,        // broken: a bad signature or a revoked certificate
  OtherError = 7,
};

// What a server-trust challenge carries: the host that was asked for, the
// result of OpenSSL's verification and its text.
struct ServerTrust {
  std::string host;
  int verifyError = 0;  // an X509_V_ERR_* code; 0 (X509_V_OK) when the chain and name verified
  std::string verifyErrorText;
  // The server's own certificate (PEM), for a user who accepts it to accept
  // that one only; empty when none came.
  std::string certificatePem;
};

// OpenSSL's verdict as one of the results above.
ServerTrustResult EvaluateServerTrust(const ServerTrust& trust);

}  // namespace korvi
