// How the screen reads the failures a session reports: which mean the host
// refused the credentials (answered with the password prompt or web sign-in),
// which carry a rejected server certificate (answered with the certificate
// question), and the text an error alert shows for any of them.
#pragma once

#include <exception>
#include <optional>
#include <string>

#include "client/events/Reference.h"
#include "foundation/records/CertificateRecords.h"

namespace korvi {

// The host or gateway refused the user name and password: an access failure,
// or any failure whose result code is access denied.
bool IsSignInFailure(const std::exception_ptr& error);

// The rejected certificate a failure carries, if it carries one that the
// user may admit (a pin of it would be accepted); nothing otherwise.
std::optional<CertificateDetails> RejectedCertificateOf(const std::exception_ptr& error);

// A refusal that names reason 1 (the result-code pair whose value is 1).
bool IsRefusedWithReasonOne(const std::exception_ptr& error);

// The result code of a result-code failure, or nothing.
std::optional<int32_t> ResultCodeOf(const std::exception_ptr& error);

// The error alert's text: for a result-code failure its code's text and the
// code; for any other a fixed prefix, the message and the inner failure's.
std::string ErrorTextOf(const std::exception_ptr& error);

// The text form of a host message's value.
std::string ReferenceText(const Reference& value);

}  // namespace korvi
