/*
 * Builds the exception text with or without a detail and hands KorviError the same error value in
 * both cases.
 */
#include "remotecontrol/compression/HostStreamException.h"

namespace korvi {
namespace {
constexpr const char* kMessage = "The host stream is not valid.";
constexpr const char* kPrefix = "The host stream is not valid: ";
}  // namespace

HostStreamException::HostStreamException() : KorviError(kMessage, kHostStreamErrorValue) {}

HostStreamException::HostStreamException(const std::string& detail)
    : KorviError(kPrefix + detail, kHostStreamErrorValue) {}

}  // namespace korvi
