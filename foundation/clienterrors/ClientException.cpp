/*
 * Builds the messages and codes of the client's exceptions and logs them as they are constructed.
 * Each concrete class picks a text from ResourceStrings or from ResultCodeText and passes it to a
 * ClientException constructor, which calls Report when its flag is set. Classes that pass no code
 * keep the default HResult() of KorviError. Because texts are fetched during construction, a
 * message stays in the culture that was set at that moment.
 */
#include "foundation/clienterrors/ClientException.h"

#include <fmt/format.h>

#include "foundation/clienterrors/NetClientLog.h"
#include "foundation/clienterrors/ResourceStrings.h"
#include "foundation/errors/ResultCodes.h"

namespace korvi {
namespace {

// A text whose placeholder does not parse still gives a message, with the
// detail after it, rather than a failure while building an exception.
std::string Format(const std::string& text, const std::string& detail) {
  try {
    // The pattern is known only at run time, so fmt::runtime is needed to skip the compile-time
    // check. Only the pattern is parsed: braces inside the detail are copied as they are.
    return fmt::format(fmt::runtime(text), detail);
  } catch (const fmt::format_error&) {
    return text + " " + detail;
  }
}

std::string CodeText(int32_t code) { return ResultCodeText(code); }

}  // namespace

std::string ResultCodeText(int32_t code) noexcept {
  try {
    if (auto text = ResultCodeMessage(code)) return *std::move(text);
    const std::string format = ResourceStrings::UnknownResultCode();
    try {
      // The cast keeps the usual hexadecimal form: 0xC004C001 is negative as an int32_t and would
      // print as -3FFB3FFF.
      return fmt::format(fmt::runtime(format), static_cast<uint32_t>(code));
    } catch (const fmt::format_error&) {
      return format;
    }
  } catch (...) {
    // The function is noexcept, so anything still thrown here, such as a failed allocation, has to
    // end as an empty text; letting it out would terminate the program.
    return std::string();
  }
}

ClientException::ClientException(const std::string& message, bool report) : KorviError(message) {
  // This runs before the derived class's members are initialized, so the logger sees a plain
  // ClientException: the message is ready, but fields such as status_ or certificate_ are not.
  if (report) Report();
}

ClientException::ClientException(const std::string& message, int32_t code, bool report)
    : KorviError(message, code) {
  if (report) Report();
}

ClientException::ClientException(const std::string& message, std::exception_ptr inner, bool report)
    : KorviError(message, kUnspecifiedFailure, std::move(inner)) {
  if (report) Report();
}

void ClientException::Report() const { NetClientLog().LogException(*this); }

ResultCodeException::ResultCodeException(int32_t code, const std::string& detail)
    : ClientException(detail + CodeText(code), code, true) {}

// The resource text serves as the detail and is joined to the code's text without a separator, so
// it has to bring its own trailing space.
ResultCodeTextException::ResultCodeTextException(int32_t code)
    : ResultCodeException(code, ResourceStrings::ResultCodeText()) {}

// The empty detail leaves the code's text as the whole message; the second value is kept only in
// value_.
ResultCodePairException::ResultCodePairException(uint32_t value, uint32_t code)
    : ResultCodeException(static_cast<int32_t>(code), std::string()), value_(value) {}

CodedException::CodedException(int32_t status)
    : ClientException(ResourceStrings::CodedFailure(), true), status_(status) {
  // The base constructor has already logged the fixed message, which does not name the code. This
  // second line adds the number and its text.
  NetClientLog().Error(ResourceStrings::CodedLogLine(), status, CodeText(status));
}

ClientFailureException::ClientFailureException()
    : ClientException(ResourceStrings::ClientFailure(), result_code::kClientFailure, true) {}
// Same message as ClientFailureException but no code, so the two differ only in type and
// HResult().
ClientFailureTextException::ClientFailureTextException()
    : ClientException(ResourceStrings::ClientFailure(), true) {}
UnavailableException::UnavailableException() : ClientException(ResourceStrings::Unavailable(), true) {}
FormattedFailureException::FormattedFailureException(const std::string& detail)
    : ClientException(Format(ResourceStrings::FormattedFailure(), detail), true) {}
ProtocolException::ProtocolException() : ClientException(ResourceStrings::Protocol(), true) {}
ProtocolException::ProtocolException(const std::string& detail)
    : ClientException(Format(ResourceStrings::ProtocolDetail(), detail), true) {}
OperationException::OperationException() : ClientException(ResourceStrings::Operation(), true) {}
OperationException::OperationException(const std::string& detail)
    : ClientException(Format(ResourceStrings::OperationDetail(), detail), true) {}
StateException::StateException() : ClientException(ResourceStrings::State(), true) {}
StateException::StateException(const std::string& detail)
    : ClientException(Format(ResourceStrings::StateDetail(), detail), true) {}
ConnectFailedException::ConnectFailedException() : ClientException(ResourceStrings::ConnectFailed(), true) {}
ConnectFailedException::ConnectFailedException(int32_t code)
    : ClientException(ResourceStrings::ConnectFailed(), code, true) {}
AccessFailedException::AccessFailedException() : ClientException(ResourceStrings::AccessFailed(), true) {}
AccessFailedException::AccessFailedException(int32_t code)
    : ClientException(ResourceStrings::AccessFailed(), code, true) {}
CertificateRejectedClientException::CertificateRejectedClientException()
    : ClientException(CodeText(result_code::kCertificateRejected), true) {}
CertificateRejectedCodeException::CertificateRejectedCodeException()
    : ClientException(CodeText(result_code::kCertificateRejected), result_code::kCertificateRejected, true) {}
// The base is initialized before certificate_, so the code is read from the record before the
// record is moved away.
PinnedCertificateException::PinnedCertificateException(PinnedCertificate certificate)
    : ClientException(CodeText(certificate.ResultCode), certificate.ResultCode, true),
      certificate_(std::make_shared<const PinnedCertificate>(std::move(certificate))) {}

// Puts a new record in place instead of changing the shared one, so copies of this exception keep
// the old record. A reference obtained earlier from Certificate() dangles if this was the old
// record's last owner.
void PinnedCertificateException::SetCertificate(PinnedCertificate certificate) {
  certificate_ = std::make_shared<const PinnedCertificate>(std::move(certificate));
}

SilentFailureException::SilentFailureException() : ClientException(ResourceStrings::SilentFailure(), false) {}
WrappedFailureException::WrappedFailureException(std::exception_ptr inner)
    : ClientException(ResourceStrings::WrappedFailure(), std::move(inner), true) {}

}  // namespace korvi
