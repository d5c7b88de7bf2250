#include "app/frontend/remotescreen/SessionFailures.h"

#include <fmt/format.h>

#include <cstdint>

#include "app/frontend/remotescreen/RemoteScreenTexts.h"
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

}  // namespace

bool IsSignInFailure(const std::exception_ptr& error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const AccessFailedException&) {
    return true;
  } catch (const KorviError& e) {
    return e.HResult() == result_code::kAccessDenied;
  } catch (...) {
    return false;
  }
}

std::optional<CertificateDetails> RejectedCertificateOf(const std::exception_ptr& error) {
  if (!error) return std::nullopt;
  try {
    std::rethrow_exception(error);
  } catch (const PinnedCertificateException& e) {
    // A certificate no pin admits (expired, weak, from an unknown issuer) is
    // no question for the user: the yes could only lead to the same refusal.
    if (!e.Certificate().PinAdmits) return std::nullopt;
    return e.Certificate().Details;
  } catch (const KorviError& e) {
    // A transport may wrap the rejection in a failure of its own.
    if (e.Inner()) return RejectedCertificateOf(e.Inner());
    return std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
}

bool IsRefusedWithReasonOne(const std::exception_ptr& error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const ResultCodePairException& e) {
    return e.Value() == 1;
  } catch (...) {
    return false;
  }
}

std::optional<int32_t> ResultCodeOf(const std::exception_ptr& error) {
  if (!error) return std::nullopt;
  try {
    std::rethrow_exception(error);
  } catch (const ResultCodeException& e) {
    return e.Code();
  } catch (...) {
    return std::nullopt;
  }
}

std::string ErrorTextOf(const std::exception_ptr& error) {
  namespace text = remote_screen_text;
  if (auto code = ResultCodeOf(error)) {
    return fmt::format(fmt::runtime(text::kResultCodeErrorFormat), ResultCodeText(*code),
                       static_cast<uint32_t>(*code));
  }
  std::string message = std::string(text::kErrorPrefix) + MessageOf(error);
  try {
    if (error) std::rethrow_exception(error);
  } catch (const KorviError& e) {
    if (e.Inner()) message += " " + MessageOf(e.Inner());
  } catch (...) {
  }
  return message;
}

std::string ReferenceText(const Reference& value) {
  if (!value.has_value()) return {};
  if (const auto* s = std::any_cast<std::string>(&value)) return *s;
  if (const auto* s = std::any_cast<const char*>(&value)) return *s ? *s : "";
  if (const auto* v = std::any_cast<int32_t>(&value)) return std::to_string(*v);
  if (const auto* v = std::any_cast<uint32_t>(&value)) return std::to_string(*v);
  if (const auto* v = std::any_cast<int64_t>(&value)) return std::to_string(*v);
  if (const auto* v = std::any_cast<uint64_t>(&value)) return std::to_string(*v);
  if (const auto* v = std::any_cast<uint16_t>(&value)) return std::to_string(*v);
  if (const auto* v = std::any_cast<double>(&value)) return fmt::format("{}", *v);
  if (const auto* v = std::any_cast<bool>(&value)) return *v ? "true" : "false";
  return value.type().name();
}

}  // namespace korvi
