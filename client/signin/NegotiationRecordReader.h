// Reads sign-in records one at a time from channel 16's incoming bytes,
// decodes each record's first payload by the record table and raises the
// table's event. Every failure of a read - the stream ending inside a record,
// a length over the named limit or negative, a payload that fails to decode,
// a type the table refuses, a subscriber's own failure - is logged and thrown
// as ResultCodeException 0xC004C01A, except that a ResultCodeException keeps
// its own code and a record that does not come within its wait
// (TimeoutError of the source) fails with kHostRecordWaitCode.
//
// Threads: ReadNext runs on the negotiator's read task, calls never overlap;
// events are raised on that task. Subscribing is safe from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>

#include "client/signin/NegotiationRecord.h"
#include "client/signin/SignInPayloads.h"
#include "client/signin/SignInRecordTable.h"
#include "foundation/core/Event.h"
#include "foundation/core/Stream.h"
#include "foundation/logging/OwnerLogger.h"

namespace korvi::signin {

// Reads one record's header and payloads: lengths over kMaxRecordPayloadBytes
// or negative throw ResultCodeException 0xC004C01A before anything is
// allocated; the stream ending inside the record throws EndOfDataError.
NegotiationRecord ReadNegotiationRecord(Stream& source, std::stop_token stop = {});

class NegotiationRecordReader {
 public:
  // InvalidArgumentError without a source.
  explicit NegotiationRecordReader(std::shared_ptr<Stream> source);

  // Reads one record and dispatches it: true when the negotiation has reached
  // its end and the caller stops reading. `stop` goes to every read.
  bool ReadNext(std::stop_token stop = {});
  // Decodes and raises by the record table; 0xC004C01A for a refused type.
  bool DispatchRecord(const NegotiationRecord& record);

  Event<VersionedListPayload> VersionListReceived;
  Event<VersionedTextPayload> VersionTextReceived;
  Event<MethodOfferPayload> MethodOfferReceived;
  Event<BytesPayload> ChallengeReceived;
  Event<SignedKeyOfferPayload> SignedKeyOfferReceived;
  Event<NoArgs> EndNoticeReceived;
  Event<NoArgs> NoticeAReceived;
  Event<NoArgs> NoticeBReceived;
  Event<NoArgs> NoticeCReceived;
  Event<NoArgs> NoticeDReceived;
  Event<int32_t> CodeReceived;
  Event<int32_t> NumberReceived;
  Event<KeyReplyPayload> KeyReplyReceived;
  Event<KeyOfferPayload> KeyOfferReceived;
  Event<ValuePayload> ValueReceived;
  Event<ValuePayload> FinalValueReceived;

 private:
  Event<NoArgs>& NoticeEvent(RecordEvent event);

  std::shared_ptr<Stream> source_;
  OwnerLogger log_;
};

}  // namespace korvi::signin
