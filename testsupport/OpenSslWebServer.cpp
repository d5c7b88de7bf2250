/*
 * Drives the openssl program as a child process: one short run writes a certificate and key, and a
 * second, held in a member, serves them over TLS. A test would check Unavailable, call
 * MakeSelfSigned, pass its two paths to the constructor and then use Url.
 */
#include "testsupport/OpenSslWebServer.h"

#include <stdexcept>
#include <string_view>
#include <vector>

namespace korvi::testing {

std::optional<std::string> OpenSslWebServer::Unavailable() {
  if (!ChildProcess::Available("openssl")) return "openssl is not installed";
  return std::nullopt;
}

std::pair<std::string, std::string> OpenSslWebServer::MakeSelfSigned(const std::filesystem::path& folder) {
  const std::string certificate = (folder / "server-cert.pem").string();
  const std::string key = (folder / "server-key.pem").string();
  // The key is left unencrypted so that the server can load it without asking for a pass phrase.
  // The address is also given as an IP alternative name, which TLS clients match.
  ChildProcess openssl({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                        "-keyout", key, "-out", certificate, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                        "subjectAltName=IP:127.0.0.1"},
                       /*mergeStderr=*/true);
  // Drained before the wait, as a child blocked on a full pipe would never exit.
  openssl.ReadToEnd();
  if (openssl.WaitForExit() != 0) throw std::runtime_error("openssl made no certificate");
  return {certificate, key};
}

OpenSslWebServer::OpenSslWebServer(const std::string& certificate, const std::string& key)
    : server_({"openssl", "s_server", "-www", "-accept", "127.0.0.1:0", "-cert", certificate, "-key", key},
              /*mergeStderr=*/true) {
  // The server says where it listens before anything else it says; it says
  // a line or two per failed handshake afterwards, which the pipe holds.
  constexpr std::string_view kAccept = "ACCEPT 127.0.0.1:";
  for (std::string line = server_.ReadLine(); !line.empty(); line = server_.ReadLine()) {
    if (line.starts_with(kAccept)) {
      port_ = std::stoi(line.substr(kAccept.size()));
      break;
    }
  }
  if (port_ <= 0) throw std::runtime_error("openssl s_server did not say its port");
}

std::string OpenSslWebServer::Url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

}  // namespace korvi::testing
