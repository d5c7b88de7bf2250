// openssl's own test web server (`openssl s_server -www`) on a loopback port
// of its choosing, for tests of web views against a real TLS peer: it
// answers every page with its status page. Also makes a self-signed
// certificate for 127.0.0.1 with the openssl program, for such servers.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "testsupport/ChildProcess.h"

namespace korvi::testing {

class OpenSslWebServer {
 public:
  // Why no server can be started here (the openssl program is missing), or nothing.
  static std::optional<std::string> Unavailable();
  // A self-signed certificate for 127.0.0.1 and its key, written into
  // folder: their paths. Throws std::runtime_error when openssl fails.
  static std::pair<std::string, std::string> MakeSelfSigned(const std::filesystem::path& folder);

  // Serves with the certificate and key (PEM files); throws
  // std::runtime_error when the server does not say its port.
  OpenSslWebServer(const std::string& certificate, const std::string& key);

  int Port() const { return port_; }
  // "https://127.0.0.1:PORT/".
  std::string Url() const;

 private:
  ChildProcess server_;
  int port_ = 0;
};

}  // namespace korvi::testing
