// The messages that introduce the client to the peer: the full form sent by
// the connect task, and the short form that answers the peer's hello.
#include "foundation/core/KorviError.h"
#include "protocol/engine/ClientTexts.h"
#include "protocol/engine/ConnectionCore.h"
#include "protocol/wire/MessageCodes.h"
#include "protocol/wire/ShortMessages.h"

namespace korvi {
namespace {

using log_module::kMessages;

// The 32-bit value every opening carries right after the opening object.
constexpr uint32_t kOpeningValue = 1252;
// From this protocol version on, the peer's decryption is not switched on by
// the encryption notice of the opening.
constexpr uint16_t kFirstVersionWithoutNotice = 10;

// Which sender operation carries which part of the opening; the one-text
// messages are those of ClientTexts.h.
struct OpeningSends {
  static void Value(IChannelSender& s, uint32_t value) { s.SendUInt32A(value); }
  static void Leading(IChannelSender& s, std::string_view text) { s.SendTextA(text); }
  static void ClientName(IChannelSender& s, std::string_view text) { s.SendTextB(text); }
  static void Trailing(IChannelSender& s, std::string_view text) { s.SendTextC(text); }
  static void Version(IChannelSender& s, uint16_t version) { s.SendShortValue(version); }
  static void EncryptionOn(IChannelSender& s) { s.SendFlagCode7(true); }
};

// An abort tells the peer its code in the record the peer announces its own
// end with, so the peer reads it as the other side's reason.
static_assert(message_codes::kSendUInt32B == ShortRecord6::kCode, "SendUInt32B carries the end reason");

}  // namespace

void ConnectionCore::SendEndReason(IChannelSender& sender, int32_t code) {
  sender.SendUInt32B(static_cast<uint32_t>(code));
}

void ConnectionCore::RefuseTextsTooLongForTheOpening() const {
  // The records are built as the sender builds them and dropped: each throws
  // InvalidArgumentError for a text that does not fit its area.
  (void)client_texts::ClientNameRecord(client_name_).ToBytes();
  if (!leading_text_.empty()) (void)client_texts::LeadingTextRecord(leading_text_).ToBytes();
  if (!trailing_text_.empty()) (void)client_texts::TrailingTextRecord(trailing_text_).ToBytes();
  ShortRecord18 identity;
  identity.text = session_text_;
  identity.secondText = session_extra_text_;
  (void)identity.ToBytes();
}

void ConnectionCore::SendOpeningSequence() {
  if (!opening_object_) {
    log_.Debug(kMessages, "no opening object: nothing sent");
    throw InvalidOperationError("the connection has no opening object to send");
  }
  const auto sender = Sender();
  if (!sender) throw InvalidOperationError("the opening needs the connection's sender");
  IChannelSender& s = *sender;
  s.SendWordList(*opening_object_);
  OpeningSends::Value(s, kOpeningValue);
  if (!leading_text_.empty()) OpeningSends::Leading(s, leading_text_);
  OpeningSends::ClientName(s, client_name_);
  s.SendSessionIdentity(session_text_, session_id_, SessionValue(), session_extra_text_);
  if (!trailing_text_.empty()) OpeningSends::Trailing(s, trailing_text_);
  MarkOpeningSent();
}

void ConnectionCore::SendShortOpening() {
  log_.Debug(kMessages, "sending the short opening");
  const auto sender = Sender();
  if (!sender) throw InvalidOperationError("the opening needs the connection's sender");
  IChannelSender& s = *sender;
  const uint16_t version = peer_version_.load();
  OpeningSends::Value(s, kOpeningValue);
  s.SendSessionIdentity(session_text_, session_id_, SessionValue(), std::nullopt);
  OpeningSends::Version(s, version);
  if (version < kFirstVersionWithoutNotice && Cipher()) OpeningSends::EncryptionOn(s);
  MarkOpeningSent();
}

}  // namespace korvi
