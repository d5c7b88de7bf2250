/*
 * Settles the message, the code and any inner exception of each client exception type, then hands
 * them to one of three ClientException constructors. Those fill KorviError first and then, when
 * told to, log the exception through one shared logger. Logging therefore happens while the
 * exception is being built, whether or not it is ever thrown. The derived types choose a fixed
 * text, a text with detail filled in, or the text of a result code.
 */
#include "client/errors/ClientException.h"

#include <fmt/format.h>

#include "client/errors/ResourceStrings.h"
#include "foundation/errors/ResultCodes.h"

namespace korvi {
namespace {

// The template is only known at run time, so fmt::runtime is needed to get past the compile-time
// check, and a malformed template throws here instead. Detail is inserted as an argument, so
// braces in it stay as they are: "bad {1}" ends up in the message unchanged.
std::string Format(std::string_view text, const std::string& detail) {
  return fmt::format(fmt::runtime(text), detail);
}

// A code without a text gives an empty string, so callers can append the result without a check.
std::string CodeText(int32_t code) { return ResultCodeMessage(code).value_or(std::string()); }

}  // namespace

// The logger is built on the first call, so an exception made during static initialisation can
// still log.
const Logger& NetClientLog() {
  static const Logger log("Korvi.NetClient");
  return log;
}

// Report runs before any derived part exists, so the log sees a plain ClientException and none of
// the fields a derived class adds.
ClientException::ClientException(const std::string& message, bool report) : KorviError(message) {
  if (report) Report();
}

ClientException::ClientException(const std::string& message, int32_t code, bool report)
    : KorviError(message, code) {
  if (report) Report();
}

// An inner exception comes without a code of its own here, so kUnspecifiedFailure fills that
// place.
ClientException::ClientException(const std::string& message, std::exception_ptr inner, bool report)
    : KorviError(message, kUnspecifiedFailure, std::move(inner)) {
  if (report) Report();
}

void ClientException::Report() const { NetClientLog().LogException(*this); }

// Detail goes in front with no separator, so it must bring its own; kResultCodeText ends in a
// space for this. For a code without a text the message is the detail alone.
ResultCodeException::ResultCodeException(int32_t code, const std::string& detail)
    : ClientException(detail + CodeText(code), code, true) {}

ResultCodeTextException::ResultCodeTextException(int32_t code)
    : ResultCodeException(code, std::string(client_text::kResultCodeText)) {}

// The cast keeps the bits: 0xC004C001 becomes -1073430527. The value is reachable through its
// field only and is not part of the message.
ResultCodePairException::ResultCodePairException(uint32_t value, uint32_t code)
    : ResultCodeException(static_cast<int32_t>(code), std::string()), value_(value) {}

// The status is kept in status_ and not passed on as the exception's code. The base logs only the
// fixed message, so a second log line adds the status and its text.
CodedException::CodedException(int32_t status)
    : ClientException(std::string(client_text::kCodedFailure), true), status_(status) {
  NetClientLog().Error(client_text::kCodedLogLine, status, CodeText(status));
}

// Differs from ClientFailureTextException in passing a code; the message is the same.
ClientFailureException::ClientFailureException()
    : ClientException(std::string(client_text::kClientFailure), result_code::kClientFailure, true) {}
ClientFailureTextException::ClientFailureTextException()
    : ClientException(std::string(client_text::kClientFailure), true) {}
UnavailableException::UnavailableException() : ClientException(std::string(client_text::kUnavailable), true) {}
FormattedFailureException::FormattedFailureException(const std::string& detail)
    : ClientException(Format(client_text::kFormattedFailure, detail), true) {}
ProtocolException::ProtocolException() : ClientException(std::string(client_text::kProtocol), true) {}
ProtocolException::ProtocolException(const std::string& detail)
    : ClientException(Format(client_text::kProtocolDetail, detail), true) {}
OperationException::OperationException() : ClientException(std::string(client_text::kOperation), true) {}
OperationException::OperationException(const std::string& detail)
    : ClientException(Format(client_text::kOperationDetail, detail), true) {}
StateException::StateException() : ClientException(std::string(client_text::kState), true) {}
StateException::StateException(const std::string& detail)
    : ClientException(Format(client_text::kStateDetail, detail), true) {}
ConnectFailedException::ConnectFailedException() : ClientException(std::string(client_text::kConnectFailed), true) {}
ConnectFailedException::ConnectFailedException(int32_t code)
    : ClientException(std::string(client_text::kConnectFailed), code, true) {}
AccessFailedException::AccessFailedException() : ClientException(std::string(client_text::kAccessFailed), true) {}
AccessFailedException::AccessFailedException(int32_t code)
    : ClientException(std::string(client_text::kAccessFailed), code, true) {}
// Takes the code's text as message but passes no code, unlike CertificateRejectedCodeException
// below.
CertificateRejectedClientException::CertificateRejectedClientException()
    : ClientException(CodeText(result_code::kCertificateRejected), true) {}
CertificateRejectedCodeException::CertificateRejectedCodeException()
    : ClientException(CodeText(result_code::kCertificateRejected), result_code::kCertificateRejected, true) {}
// Passes false, so constructing it leaves no log entry.
SilentFailureException::SilentFailureException() : ClientException(std::string(client_text::kSilentFailure), false) {}
WrappedFailureException::WrappedFailureException(std::exception_ptr inner)
    : ClientException(std::string(client_text::kWrappedFailure), std::move(inner), true) {}

}  // namespace korvi
