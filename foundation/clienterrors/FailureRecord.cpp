/*
 * Turns a caught exception, or a bare result code, into a FailureRecord. Of starts from a general
 * failure, rethrows the exception to read its code, text and type, and then searches the inner
 * failures for a rejected certificate. A refused sign-in takes precedence over a certificate found
 * that way.
 */
#include "foundation/clienterrors/FailureRecord.h"

#include "foundation/clienterrors/ClientException.h"
#include "foundation/errors/ResultCodes.h"

namespace korvi {
namespace {

std::string MessageOf(const std::exception_ptr& error) {
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return {};
  }
}

// A transport may wrap a rejection in a failure of its own: the certificate
// is looked for down the chain of inner failures.
const PinnedCertificateException* RejectionIn(const std::exception_ptr& error, int depth = 0) {
  // Depths 0 to 8 are examined, so at most nine linked failures; the limit also ends a chain that
  // loops.
  if (!error || depth > 8) return nullptr;
  try {
    std::rethrow_exception(error);
  } catch (const PinnedCertificateException& e) {
    // Points into the exception object, which `error` keeps alive.
    return &e;
  } catch (const KorviError& e) {
    // This handler must follow the one for PinnedCertificateException, which is itself a
    // KorviError and would otherwise be caught here. Other exception types offer no inner failure
    // to follow.
    return RejectionIn(e.Inner(), depth + 1);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

FailureRecord FailureRecord::Of(const std::exception_ptr& error) {
  FailureRecord record;
  if (!error) return record;
  // These values stand for an exception outside the KorviError family, which the empty handler
  // below passes over.
  record.Kind = FailureKind::General;
  record.Code = result_code::kUnspecified;
  record.Text = MessageOf(error);
  try {
    std::rethrow_exception(error);
  } catch (const KorviError& e) {
    record.Code = e.HResult();
    // Only the nearest inner message is appended, not those further down.
    if (e.Inner()) record.Text += " " + MessageOf(e.Inner());
    if (const auto* coded = dynamic_cast<const ResultCodeException*>(&e)) record.ResultCode = coded->Code();
    // A pair is also a ResultCodeException, so both fields get set: value 7 with code 0xC004C001
    // gives RefusalValue 7 and that code in ResultCode.
    if (const auto* pair = dynamic_cast<const ResultCodePairException*>(&e)) record.RefusalValue = pair->Value();
    // The type alone is enough, since AccessFailedException can be made without a code.
    if (dynamic_cast<const AccessFailedException*>(&e) || e.HResult() == result_code::kAccessDenied) {
      record.Kind = FailureKind::SignInRefused;
    }
  } catch (...) {
  }
  if (record.Kind == FailureKind::SignInRefused) return record;
  if (const PinnedCertificateException* rejection = RejectionIn(error)) {
    record.Kind = FailureKind::CertificateRejected;
    if (rejection->Certificate().PinAdmits) record.Certificate = rejection->Certificate().Details;
  }
  return record;
}

FailureRecord FailureRecord::OfResultCode(int32_t code) {
  FailureRecord record;
  record.Kind = code == result_code::kAccessDenied ? FailureKind::SignInRefused : FailureKind::General;
  record.Code = code;
  record.ResultCode = code;
  record.Text = ResultCodeText(code);
  return record;
}

}  // namespace korvi
