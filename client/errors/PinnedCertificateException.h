// The failure of a connect whose server certificate the policy rejected: it
// carries the certificate's record, which the caller may show to the user and,
// with a mode the user chose, hand back on the next attempt.
#pragma once

#include "client/errors/ClientException.h"
#include "foundation/records/CertificateRecords.h"

namespace korvi {

class PinnedCertificateException : public ClientException {
 public:
  // Message: the text of the record's code; the code becomes HResult.
  explicit PinnedCertificateException(PinnedCertificate certificate);

  const PinnedCertificate& Certificate() const noexcept { return certificate_; }
  void SetCertificate(PinnedCertificate certificate) { certificate_ = std::move(certificate); }

 private:
  PinnedCertificate certificate_;
};

}  // namespace korvi
