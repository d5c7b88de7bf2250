// Which one-text record carries each of the client's own texts to the peer:
// the three of the opening (the leading text, the client's name and the
// trailing text) and the owner's pending text, handed over once the
// connection runs. The engine sends them and test peers read them back from
// this one table.
#pragma once

#include "protocol/wire/MessageCodes.h"
#include "protocol/wire/ShortMessages.h"

namespace korvi::client_texts {

using LeadingTextRecord = ShortRecord9;
using ClientNameRecord = ShortRecord10;
using TrailingTextRecord = ShortRecord12;
using PendingTextRecord = ShortRecord71;

// The sender's operations that write them: SendTextA, SendTextB, SendTextC
// and SendTextE.
static_assert(message_codes::kSendTextA == LeadingTextRecord::kCode);
static_assert(message_codes::kSendTextB == ClientNameRecord::kCode);
static_assert(message_codes::kSendTextC == TrailingTextRecord::kCode);
static_assert(message_codes::kSendTextE == PendingTextRecord::kCode);

}  // namespace korvi::client_texts
