// The owner's pending text: handed over once the transport has connected and
// sent to the peer on its own, after the opening.
#include "foundation/core/KorviError.h"
#include "protocol/engine/ClientTexts.h"
#include "protocol/engine/ConnectionCore.h"

namespace korvi {
namespace {

using log_module::kMessages;
using client_texts::PendingTextRecord;

}  // namespace

void ConnectionCore::RefusePendingTextTooLong(std::string_view text) {
  // Built as the sender builds it and dropped: it throws for a text that does
  // not fit its area with its zero byte.
  (void)PendingTextRecord(std::string(text)).ToBytes();
}

void ConnectionCore::SubmitPendingText(std::string_view text) {
  RefusePendingTextTooLong(text);
  if (text.empty()) {
    log_.Debug(kMessages, "no pending text to submit");
    return;
  }
  const auto sender = Sender();
  if (!sender) throw InvalidOperationError("the pending text needs the connection's sender");
  // Only its size: the text is the owner's, not ours to log.
  log_.Debug(kMessages, "submitting the pending text of {0} bytes", text.size());
  static_assert(message_codes::kSendTextE == PendingTextRecord::kCode, "SendTextE carries the pending text");
  sender->SendTextE(text);
}

}  // namespace korvi
