// The certificates the user accepted for web pages, each for the host AND
// port it was accepted on. The engine's own exception for an accepted
// certificate holds for its host on every port, so a page on another port of
// that host, or a certificate accepted on one port served on another, would
// pass unasked; the web view checks each page the engine admitted despite
// certificate errors against this table instead.
//
// One table for the process, as the engine's network session is one. Kept
// for the run only, like the engine's exceptions. Main thread only.
#pragma once

#include <gio/gio.h>

#include <cstddef>
#include <deque>
#include <string>

namespace korvi::gtk {

class PortBoundCertificates {
 public:
  // The user accepts certificates one by one, so a long run stays far below
  // this; past it the oldest acceptance goes and its page is asked about again.
  static constexpr std::size_t kMaxAccepted = 256;

  static PortBoundCertificates& Shared();

  void Accept(const std::string& host, int port, GTlsCertificate* certificate);
  bool Admits(const std::string& host, int port, GTlsCertificate* certificate) const;

 private:
  struct Entry {
    std::string host;
    int port = 0;
    std::string fingerprint;
    bool operator==(const Entry&) const = default;
  };
  // The entry for a certificate on host:port; empty fingerprint when the
  // certificate gives no bytes.
  static Entry EntryFor(const std::string& host, int port, GTlsCertificate* certificate);

  std::deque<Entry> accepted_;
};

}  // namespace korvi::gtk
