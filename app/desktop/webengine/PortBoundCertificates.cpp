/*
 * Keeps accepted certificates as triples of lower-case host, port and SHA-256 fingerprint, oldest
 * first. Storing and checking build their triples through the same function, and a page is
 * admitted only when all three parts are equal.
 */
#include "app/desktop/webengine/PortBoundCertificates.h"

#include <algorithm>

namespace korvi::gtk {

PortBoundCertificates& PortBoundCertificates::Shared() {
  static PortBoundCertificates shared;
  return shared;
}

PortBoundCertificates::Entry PortBoundCertificates::EntryFor(const std::string& host, int port,
                                                           GTlsCertificate* certificate) {
  Entry entry;
  // Host names match whatever their case; the engine's hosts come without
  // an IPv6 address's brackets, as the URL parser gives them.
  gchar* lower = g_ascii_strdown(host.c_str(), -1);
  entry.host = lower;
  g_free(lower);
  entry.port = port;
  GByteArray* der = nullptr;
  // The property read returns a reference of our own, released below. A null certificate leaves
  // the fingerprint empty, which is neither stored nor admitted.
  if (certificate) g_object_get(certificate, "certificate", &der, nullptr);
  if (der && der->len > 0) {
    gchar* digest = g_compute_checksum_for_data(G_CHECKSUM_SHA256, der->data, der->len);
    entry.fingerprint = digest;
    g_free(digest);
  }
  if (der) g_byte_array_unref(der);
  return entry;
}

void PortBoundCertificates::Accept(const std::string& host, int port, GTlsCertificate* certificate) {
  Entry entry = EntryFor(host, port, certificate);
  // A repeated acceptance adds no second entry and keeps its old place in the queue.
  if (entry.fingerprint.empty() || Admits(host, port, certificate)) return;
  // With 256 entries held, the front one goes first, so the count stays at 256.
  if (accepted_.size() >= kMaxAccepted) accepted_.pop_front();
  accepted_.push_back(std::move(entry));
}

bool PortBoundCertificates::Admits(const std::string& host, int port, GTlsCertificate* certificate) const {
  const Entry entry = EntryFor(host, port, certificate);
  if (entry.fingerprint.empty()) return false;
  return std::find(accepted_.begin(), accepted_.end(), entry) != accepted_.end();
}

}  // namespace korvi::gtk
