// The one failure type of the system: every exception Korvi throws derives from
// KorviError and carries a 32-bit result code (negative means failure).
#pragma once

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

namespace korvi {

// The code an error carries when nothing more specific is known.
constexpr int32_t kUnspecifiedFailure = static_cast<int32_t>(0x80004005u);

class KorviError : public std::runtime_error {
 public:
  explicit KorviError(const std::string& message, int32_t resultCode = kUnspecifiedFailure,
                      std::exception_ptr inner = nullptr)
      : std::runtime_error(message), result_code_(resultCode), inner_(std::move(inner)) {}

  int32_t HResult() const noexcept { return result_code_; }
  // The failure this one wraps, if any.
  const std::exception_ptr& Inner() const noexcept { return inner_; }

 protected:
  void SetHResult(int32_t code) noexcept { result_code_ = code; }

 private:
  int32_t result_code_;
  std::exception_ptr inner_;
};

// General failure kinds of the stream and task facilities. They carry no code
// of their own beyond the unspecified one.
class TimeoutError : public KorviError {
 public:
  using KorviError::KorviError;
};

class OperationCanceledError : public KorviError {
 public:
  OperationCanceledError() : KorviError("the operation was canceled") {}
  using KorviError::KorviError;
};

class IoError : public KorviError {
 public:
  using KorviError::KorviError;
};

class InvalidArgumentError : public KorviError {
 public:
  using KorviError::KorviError;
};

// An operation called while the object is not in a state that allows it.
class InvalidOperationError : public KorviError {
 public:
  using KorviError::KorviError;
};

// Text that should hold a number, GUID or version but does not.
class FormatError : public KorviError {
 public:
  using KorviError::KorviError;
};

// Stored data of another shape than the reader asked for.
class InvalidCastError : public KorviError {
 public:
  using KorviError::KorviError;
};

// A question this platform or provider does not answer.
class NotImplementedError : public KorviError {
 public:
  using KorviError::KorviError;
};

class ObjectClosedError : public KorviError {
 public:
  using KorviError::KorviError;
};

// Raised by readers of outside input when a record, header or length runs past
// the bytes at hand, and when a stream ends early. An end of data is an I/O
// failure, so code that handles IoError handles it too.
class EndOfDataError : public IoError {
 public:
  using IoError::IoError;
};

}  // namespace korvi
