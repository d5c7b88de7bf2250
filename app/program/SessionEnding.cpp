/*
 * Turns the facts of a finished run into its exit code and closing line, with a failure outranking
 * everything else.
 */
#include "app/program/SessionEnding.h"

#include "app/program/ProgramTexts.h"
#include "foundation/errors/ResultCodes.h"

namespace korvi {

namespace text = program_text;

SessionEnding TellEnding(const SessionEndFacts& facts) {
  if (facts.failure) return {text::kExitFailure, *facts.failure, true};
  // A failed write changes only the code; the line still tells how the session ended.
  const int code = facts.outputFailed ? text::kExitOutputFailed : text::kExitOk;
  return {code, std::string(facts.hostEnded ? text::kHostEndedLine : text::kDisconnectedLine), false};
}

bool IsHostEnd(int32_t reason, bool wasConnected) {
  return wasConnected && reason == result_code::kConnectionEnded;
}

}  // namespace korvi
