// The record of a rejected certificate says whether the user's yes (a pin of
// that certificate's hash) can admit it, and it says true only where the
// next connect with that pin does connect: a self-signed certificate, or one
// made for another name, may be admitted; one from an unknown issuer or a weak
// one from a trusted CA never is, so the user is not asked about it.
#include <gtest/gtest.h>

#include <optional>

#include "foundation/clienterrors/ClientException.h"
#include "testsupport/TlsTestServer.h"
#include "transports/tls/TlsClientConnection.h"

namespace korvi {
namespace {

struct Case {
  const char* name;
  bool pinAdmits;
};

PinnedCertificate RejectedRecord(TlsTestServer& server, const std::shared_ptr<const TrustAnchors>& anchors) {
  auto transport = std::make_shared<TlsClientConnection>();
  transport->SetTrustAnchors(anchors);
  try {
    transport->ConnectTls(TransportKind::Tls, "localhost", server.Port(), std::nullopt);
  } catch (const PinnedCertificateException& e) {
    return e.Certificate();
  }
  ADD_FAILURE() << "the certificate was not rejected";
  return {};
}

bool ConnectsWithThePin(TlsTestServer& server, const std::shared_ptr<const TrustAnchors>& anchors,
                        PinnedCertificate pin) {
  pin.Mode = PinMode::MatchHash;
  auto transport = std::make_shared<TlsClientConnection>();
  transport->SetTrustAnchors(anchors);
  try {
    transport->ConnectTls(TransportKind::Tls, "localhost", server.Port(), pin);
  } catch (const PinnedCertificateException&) {
    return false;
  }
  transport->Disconnect(0);
  return true;
}

TEST(PinAdmitsTest, ARejectedCertificatesRecordSaysWhetherAPinOfItWouldBeAccepted) {
  const TestIdentity ca = TestCertificates::MakeCa("Pin Test CA", {2048, nullptr});
  const TestIdentity unknownCa = TestCertificates::MakeCa("Unknown CA");
  const auto anchors = TrustAnchors::FromCertificates({ca.certificate.get()});
  struct Served {
    Case c;
    TestIdentity identity;
  };
  const Served served[] = {
      {{"self-signed", true}, TestCertificates::SelfSigned({"localhost", {"localhost"}, {}})},
      {{"self-signed for another name", true}, TestCertificates::SelfSigned({"elsewhere", {"elsewhere.example"}, {}})},
      {{"issued by an unknown CA", false}, TestCertificates::Issue(unknownCa, {"localhost", {"localhost"}, {}})},
      {{"SHA-1 leaf of a trusted CA", false},
       TestCertificates::Issue(ca, {"localhost", {"localhost"}, {}}, {0, EVP_sha1()})},
      {{"RSA-1024 leaf of a trusted CA", false},
       TestCertificates::Issue(ca, {"localhost", {"localhost"}, {}}, {1024, nullptr})},
  };
  for (const Served& s : served) {
    SCOPED_TRACE(s.c.name);
    TlsTestServer server(s.identity);
    const PinnedCertificate record = RejectedRecord(server, anchors);
    ASSERT_TRUE(record.Details.has_value());
    EXPECT_EQ(record.PinAdmits, s.c.pinAdmits);
    // The record's word holds: the yes connects exactly where it says it would.
    EXPECT_EQ(ConnectsWithThePin(server, anchors, record), s.c.pinAdmits);
  }
}

}  // namespace
}  // namespace korvi
