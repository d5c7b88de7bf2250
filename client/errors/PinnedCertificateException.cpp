/*
 * Reads the record's code for the message before the record is moved into the member, an order
 * that holds because bases are initialised before members.
 */
#include "client/errors/PinnedCertificateException.h"

#include "foundation/errors/ResultCodes.h"

namespace korvi {

PinnedCertificateException::PinnedCertificateException(PinnedCertificate certificate)
    : ClientException(ResultCodeMessage(certificate.ResultCode).value_or(std::string()), true),
      certificate_(std::move(certificate)) {
  // The base constructor used here takes no code, so the code is set once the record is in place.
  SetHResult(certificate_.ResultCode);
}

}  // namespace korvi
