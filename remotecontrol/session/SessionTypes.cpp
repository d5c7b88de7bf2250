#include "remotecontrol/session/SessionTypes.h"

#include "remotecontrol/session/SessionTexts.h"

namespace korvi {

bool SessionErrorEventArgs::IsSignInRefused() const {
  return !Cause.empty() && Cause == session_texts::kCauseSignInRefused;
}

bool SessionErrorEventArgs::IsSignInOrCertificateRefused() const {
  return IsSignInRefused() || (!Cause.empty() && Cause == session_texts::kCauseCertificateRefused);
}

}  // namespace korvi
