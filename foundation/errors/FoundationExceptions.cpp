/*
 * Builds the exceptions that do more than pass a message on: one logs its own creation, the other
 * formats its code.
 */
#include "foundation/errors/FoundationExceptions.h"

#include <fmt/format.h>

#include "foundation/logging/Logger.h"

namespace korvi {
namespace {
// Made on first use, so an exception raised during static initialization still finds its logger.
const Logger& FoundationLog() {
  static const Logger log("Korvi.Foundation");
  return log;
}
}  // namespace

LoggedFoundationException::LoggedFoundationException() : KorviError("A foundation error occurred.") {
  FoundationLog().Warning("Exception created: {0}", what());
}

CodedErrorException::CodedErrorException(const std::string& message, std::exception_ptr inner, int32_t code,
                                         std::string detail)
    : FoundationSubException(message, std::move(inner)),
      text_(fmt::format("Error code {}", code)),
      detail_(std::move(detail)),
      code_(code) {}

}  // namespace korvi
