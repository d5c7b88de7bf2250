/*
 * Builds the session's failure reports and classifies them by comparing the cause text exactly
 * with the known cause texts.
 */
#include "remotecontrol/session/SessionTypes.h"

#include "remotecontrol/session/SessionTexts.h"

namespace korvi {

SessionErrorEventArgs SessionErrorEventArgs::Of(std::exception_ptr error, std::string cause, Reference detail) {
  // The record is read before `error` is moved into the result, since a moved-from exception_ptr
  // would give it nothing.
  FailureRecord failure = FailureRecord::Of(error);
  return SessionErrorEventArgs{std::move(error), std::move(cause), std::move(detail), std::move(failure)};
}

bool SessionErrorEventArgs::IsSignInRefused() const {
  return !Cause.empty() && Cause == session_texts::kCauseSignInRefused;
}

bool SessionErrorEventArgs::IsSignInOrCertificateRefused() const {
  return IsSignInRefused() || (!Cause.empty() && Cause == session_texts::kCauseCertificateRefused);
}

}  // namespace korvi
