// The texts the screen shows for a failure's record, and for a host
// message's value.
#pragma once

#include <string>

#include "client/events/Reference.h"
#include "foundation/clienterrors/FailureRecord.h"

namespace korvi {

// The error alert's text: for a result-code failure its code's text and the
// code; for any other a fixed prefix and the failure's text.
std::string ErrorTextOf(const FailureRecord& failure);

// The text form of a host message's value.
std::string ReferenceText(const Reference& value);

}  // namespace korvi
