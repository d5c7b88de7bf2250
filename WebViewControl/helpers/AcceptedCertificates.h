// The server certificates the user accepted in this run although nothing
// trusted them, each for the one host and port it was accepted for. The
// web-console probe fills it when the user says Continue; the web-console
// view then goes on with exactly that certificate for that server without
// asking again. Nothing is kept beyond the process.
//
// Threads: any.
#pragma once

#include <cstdint>
#include <string>

namespace korvi {

class AcceptedCertificates {
 public:
  // Remembers the certificate (PEM) for the host and port; a text that
  // holds no certificate is not remembered.
  static void Accept(const std::string& host, int32_t port, const std::string& certificatePem);
  // Whether the user accepted this very certificate for this host and port
  // (host compared ignoring ASCII case, certificates by their DER bytes).
  static bool IsAccepted(const std::string& host, int32_t port, const std::string& certificatePem);
  // Forgets every one (tests).
  static void Clear();
};

}  // namespace korvi
