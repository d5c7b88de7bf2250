// The common library's plain records, which callers above the foundation
// fill and pass around as they are: the outcome of one operation and a
// progress report of a longer one; and the common library's own identifier.
// A record made new holds nothing: no references, every number 0.
#pragma once

#include <any>
#include <cstdint>
#include <string_view>

#include "foundation/text/Guid.h"

namespace korvi {

// What one operation came to: the caller's state object it ran for, its
// result code (a failure when negative) and how many items it handled.
struct OperationOutcome {
  std::any State;
  int32_t ResultCode = 0;
  int32_t Count = 0;
};

// Where a longer operation stands: its result code so far, the object that
// reports, the caller's state object and a detail of the step; how much is
// done of how much in all (bytes or items, as the reporter counts).
struct ProgressReport {
  int32_t ResultCode = 0;
  std::any Source;
  std::any State;
  std::any Detail;
  int64_t Done = 0;
  int64_t Total = 0;
};

// The text the common library's identifier is read from.
inline constexpr std::string_view kCommonLibraryIdText = "6f1c2a8e-3b47-4d95-9a0e-2c71d5b8e413";

// The common library's identifier: read from its text once, on first use
// (safe from any thread), and the same object from then on.
const Guid& CommonLibraryId();

}  // namespace korvi
