// A failure as a value: what the screens and the program need to know of a
// caught exception (its code, its kind, its text, the certificate it
// carries), read once where the exception is caught. Events carry this
// record, so a reader classifies nothing by rethrowing.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "foundation/records/CertificateRecords.h"

namespace korvi {

enum class FailureKind : uint8_t {
  None,                 // no failure
  General,              // any failure not named below
  SignInRefused,        // the host or gateway refused the user name and password
  CertificateRejected,  // a server certificate the policy refused
};

struct FailureRecord {
  FailureKind Kind = FailureKind::None;
  // The failure's result code (unspecified for a failure outside the client's family).
  int32_t Code = 0;
  // Set for a result-code failure, whose text is its code's own.
  std::optional<int32_t> ResultCode;
  // Set for a refusal reported with a second value.
  std::optional<uint32_t> RefusalValue;
  // The message, followed by the inner failure's when there is one.
  std::string Text;
  // A rejected certificate the user may admit (a pin of it would pass);
  // unset for one no pin admits, which is no question for the user.
  std::optional<CertificateDetails> Certificate;

  // The record of a failure; the empty record for a null pointer.
  static FailureRecord Of(const std::exception_ptr& error);
  // The record of a result code a peer reported, with the code's own text.
  static FailureRecord OfResultCode(int32_t code);

  explicit operator bool() const { return Kind != FailureKind::None; }
};

}  // namespace korvi
