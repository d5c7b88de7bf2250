// The network client's failures: one exception family rooted in ClientException,
// carrying a result code of the 0xC004C000 range. An exception made with
// report = true hands itself to the client library's logger as it is created,
// so a failure is logged once, where it arises.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "foundation/records/CertificateRecords.h"
#include "foundation/core/KorviError.h"
#include "foundation/logging/Logger.h"

namespace korvi {

// The text of a result code: its localized text, or a readable text naming
// the code when it has none. Never throws.
std::string ResultCodeText(int32_t code) noexcept;

class ClientException : public KorviError {
 public:
  ClientException(const std::string& message, bool report);
  ClientException(const std::string& message, int32_t code, bool report);
  ClientException(const std::string& message, std::exception_ptr inner, bool report);

 protected:
  void Report() const;
};

// Message: the detail directly followed by the code's text.
class ResultCodeException : public ClientException {
 public:
  ResultCodeException(int32_t code, const std::string& detail);
  int32_t Code() const noexcept { return HResult(); }
};

class ResultCodeTextException : public ResultCodeException {
 public:
  explicit ResultCodeTextException(int32_t code);
};

// A result code reported together with a second value. Note the order: (value, code).
class ResultCodePairException : public ResultCodeException {
 public:
  ResultCodePairException(uint32_t value, uint32_t code);
  uint32_t Value() const noexcept { return value_; }

 private:
  uint32_t value_;
};

// Keeps its code in Status() only; writes one extra log line with the code's text.
class CodedException : public ClientException {
 public:
  explicit CodedException(int32_t status);
  int32_t Status() const noexcept { return status_; }

 private:
  int32_t status_;
};

// A server certificate the policy rejected. Carries the certificate's record,
// which the caller may show to the user and, once the user has decided, hand
// back with a pin mode on the next attempt. The code is the record's.
class PinnedCertificateException : public ClientException {
 public:
  explicit PinnedCertificateException(PinnedCertificate certificate);

  const PinnedCertificate& Certificate() const noexcept { return *certificate_; }
  void SetCertificate(PinnedCertificate certificate);

 private:
  // Shared so that copying the exception, as throwing does, cannot fail.
  std::shared_ptr<const PinnedCertificate> certificate_;
};

class ClientMessageException : public ClientException {
 public:
  explicit ClientMessageException(const std::string& message) : ClientException(message, true) {}
};

class ReportedMessageException : public ClientException {
 public:
  explicit ReportedMessageException(const std::string& message) : ClientException(message, true) {}
};

class ClientFailureException : public ClientException {
 public:
  ClientFailureException();
};

class ClientFailureTextException : public ClientException {
 public:
  ClientFailureTextException();
};

class UnavailableException : public ClientException {
 public:
  UnavailableException();
};

class FormattedFailureException : public ClientException {
 public:
  explicit FormattedFailureException(const std::string& detail);
};

// The peer broke the protocol.
class ProtocolException : public ClientException {
 public:
  ProtocolException();
  explicit ProtocolException(const std::string& detail);
};

class OperationException : public ClientException {
 public:
  OperationException();
  explicit OperationException(const std::string& detail);
};

class StateException : public ClientException {
 public:
  StateException();
  explicit StateException(const std::string& detail);
};

class ConnectFailedException : public ClientException {
 public:
  ConnectFailedException();
  explicit ConnectFailedException(int32_t code);
};

class AccessFailedException : public ClientException {
 public:
  AccessFailedException();
  explicit AccessFailedException(int32_t code);
};

class CertificateRejectedClientException : public ClientException {
 public:
  CertificateRejectedClientException();
};

class CertificateRejectedCodeException : public ClientException {
 public:
  CertificateRejectedCodeException();
};

// Not logged: for failures that are part of normal operation.
class SilentFailureException : public ClientException {
 public:
  SilentFailureException();
};

class WrappedFailureException : public ClientException {
 public:
  explicit WrappedFailureException(std::exception_ptr inner);
};

}  // namespace korvi
