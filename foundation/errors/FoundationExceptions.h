// General exceptions other libraries raise for their own failures, apart from
// the network client's result-code family.
#pragma once

#include <exception>
#include <string>

#include "foundation/core/KorviError.h"

namespace korvi {

// Writes one log line when made without a message, so an otherwise silent
// failure leaves a trace.
class LoggedFoundationException : public KorviError {
 public:
  LoggedFoundationException();
  explicit LoggedFoundationException(const std::string& message) : KorviError(message) {}
  LoggedFoundationException(const std::string& message, std::exception_ptr inner)
      : KorviError(message, kUnspecifiedFailure, std::move(inner)) {}
};

// The common base of the library's other exceptions; it logs nothing.
class FoundationSubException : public KorviError {
 public:
  FoundationSubException() : KorviError("A foundation error occurred.") {}
  explicit FoundationSubException(const std::string& message) : KorviError(message) {}
  FoundationSubException(const std::string& message, std::exception_ptr inner)
      : KorviError(message, kUnspecifiedFailure, std::move(inner)) {}
};

class FoundationException : public FoundationSubException {
 public:
  using FoundationSubException::FoundationSubException;
};

class PlainFoundationException : public FoundationSubException {
 public:
  using FoundationSubException::FoundationSubException;
};

// Carries a numeric code and a detail text besides its message.
class CodedErrorException : public FoundationSubException {
 public:
  CodedErrorException() = default;
  explicit CodedErrorException(const std::string& message) : FoundationSubException(message) {}
  // Text becomes "Error code <code>".
  CodedErrorException(const std::string& message, std::exception_ptr inner, int32_t code, std::string detail);

  const std::string& Text() const noexcept { return text_; }
  const std::string& Detail() const noexcept { return detail_; }
  int32_t Code() const noexcept { return code_; }

 private:
  std::string text_;
  std::string detail_;
  int32_t code_ = 0;
};

}  // namespace korvi
