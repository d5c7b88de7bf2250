/*
 * Pulls sign-in records one at a time off a blocking stream, parses each payload according to its
 * type and hands it to subscribers as an event. A call to ReadNext covers one record: header,
 * length checks, payloads, rule lookup, event, and then the answer whether reading ends. Apart
 * from cancellation, failures leave as a ResultCodeException, so the caller has a code to report.
 * Subscribe before the first ReadNext, because records are not kept for later.
 */
#include "client/signin/NegotiationRecordReader.h"

#include <exception>
#include <string>

#include "foundation/clienterrors/ClientException.h"
#include "foundation/clienterrors/NetClientLog.h"
#include "client/signin/SignInLimits.h"
#include "foundation/errors/ResultCodes.h"
#include "foundation/logging/LogModules.h"
#include "protocol/streams/StreamReadHelper.h"

namespace korvi::signin {

using namespace result_code;
namespace {

using log_module::kClientConnection;

// Parsing finishes before the event is raised, so a payload that refuses its bytes throws and
// subscribers never see it half filled.
template <class Payload>
Payload ReadPayload(const NegotiationRecord& record) {
  Payload payload;
  ByteReader in = record.PayloadReader();
  payload.Read(in);
  return payload;
}

// A payload length from the header, checked before anything is allocated.
uint32_t CheckedLength(int32_t length, const char* which) {
  // The sign is tested first, so the cast only ever sees non-negative values; a length of -1 is
  // refused here and does not turn into 4294967295.
  if (length < 0 || static_cast<uint32_t>(length) > kMaxRecordPayloadBytes) {
    throw ResultCodeException(kBadStructure, std::string("sign-in record with a ") + which + " payload length of " +
                                                 std::to_string(length) + ", allowed 0 to " +
                                                 std::to_string(kMaxRecordPayloadBytes));
  }
  return static_cast<uint32_t>(length);
}

// Little-endian: the bytes 10 00 00 00 give 16.
int32_t ReadInt32(Stream& source, std::stop_token stop) {
  const auto bytes = StreamReadHelper::ReadExactly(source, 4, stop);
  ByteReader in(bytes);
  return in.I32();
}

}  // namespace

// The reads follow the wire order and must consume the record exactly, since the next call starts
// at the following byte. Both lengths are checked before either payload is read. With lengths 5
// and 0 it takes 16 header bytes and 5 payload bytes, and SecondPayload stays empty.
NegotiationRecord ReadNegotiationRecord(Stream& source, std::stop_token stop) {
  NegotiationRecord record;
  record.TotalLength = ReadInt32(source, stop);
  record.RecordType = ReadInt32(source, stop);
  const uint32_t first = CheckedLength(ReadInt32(source, stop), "first");
  const uint32_t second = CheckedLength(ReadInt32(source, stop), "second");
  record.Payload = StreamReadHelper::ReadExactly(source, static_cast<int32_t>(first), stop);
  if (second != 0) record.SecondPayload = StreamReadHelper::ReadExactly(source, static_cast<int32_t>(second), stop);
  return record;
}

NegotiationRecordReader::NegotiationRecordReader(std::shared_ptr<Stream> source)
    : source_(std::move(source)), log_(NetClientLog(), this) {
  // ReadNext dereferences the source without a check, so null is refused here.
  if (!source_) throw InvalidArgumentError("the record reader needs a source stream");
  log_.Debug(kClientConnection, "sign-in record reader created");
}

bool NegotiationRecordReader::ReadNext(std::stop_token stop) {
  try {
    const NegotiationRecord record = ReadNegotiationRecord(*source_, stop);
    log_.Debug(kClientConnection, "sign-in record of total length {0}", record.TotalLength);
    return DispatchRecord(record);
  } catch (const OperationCanceledError&) {
    // Passed on unchanged so that a requested stop is not reported as a bad record; the
    // std::exception handler must stay last.
    throw;
  } catch (const TimeoutError& error) {
    log_.Error(kClientConnection, "no sign-in record: {0}", error.what());
    // The wait's own message goes to the log only; the caller gets the fixed code and text.
    throw ResultCodeException(kHostRecordWaitCode, kHostDidNotAnswerText);
  } catch (const ResultCodeException& error) {
    // A failure that names its own code (no common version, a payload's own
    // refusal) reaches the user with that code.
    log_.Error(kClientConnection, "reading a sign-in record failed: {0}", error.what());
    throw;
  } catch (const std::exception& error) {
    log_.Error(kClientConnection, "reading a sign-in record failed: {0}", error.what());
    // Any other failure, such as a stream error, is folded into one code, with its detail left in
    // the log.
    throw ResultCodeException(kBadStructure, "sign-in record could not be read");
  }
}

// The default stands for NoticeDReceived, as DispatchRecord passes only the five notice events. A
// new notice needs its own case here, or it would be raised as D.
Event<NoArgs>& NegotiationRecordReader::NoticeEvent(RecordEvent event) {
  switch (event) {
    case RecordEvent::EndNoticeReceived: return EndNoticeReceived;
    case RecordEvent::NoticeAReceived: return NoticeAReceived;
    case RecordEvent::NoticeBReceived: return NoticeBReceived;
    case RecordEvent::NoticeCReceived: return NoticeCReceived;
    default: return NoticeDReceived;
  }
}

// Returns the rule's endsRead once the event has been raised. A type without a rule is an error,
// not skipped.
bool NegotiationRecordReader::DispatchRecord(const NegotiationRecord& record) {
  log_.Debug(kClientConnection, "sign-in record type {0}", record.RecordType);
  const auto rule = FindReceivedRule(record.RecordType);
  if (!rule) {
    log_.Error(kClientConnection, "sign-in record type {0} is not handled", record.RecordType);
    throw ResultCodeException(kBadStructure, "sign-in record type " + std::to_string(record.RecordType) +
                                                 " is not handled");
  }
  switch (rule->event) {
    case RecordEvent::VersionListReceived:
      VersionListReceived.Raise(ReadPayload<VersionedListPayload>(record));
      break;
    case RecordEvent::VersionTextReceived:
      VersionTextReceived.Raise(ReadPayload<VersionedTextPayload>(record));
      break;
    case RecordEvent::MethodOfferReceived:
      MethodOfferReceived.Raise(ReadPayload<MethodOfferPayload>(record));
      break;
    case RecordEvent::ChallengeReceived:
      ChallengeReceived.Raise(ReadPayload<BytesPayload>(record));
      break;
    case RecordEvent::SignedKeyOfferReceived: {
      SignedKeyOfferPayload payload;
      // Points at ReadNext's local record, so subscribers must not keep it beyond the event.
      payload.Record = &record;
      ByteReader in = record.PayloadReader();
      payload.Read(in);
      SignedKeyOfferReceived.Raise(payload);
      break;
    }
    case RecordEvent::KeyReplyReceived:
      KeyReplyReceived.Raise(ReadPayload<KeyReplyPayload>(record));
      break;
    case RecordEvent::KeyOfferReceived:
      KeyOfferReceived.Raise(ReadPayload<KeyOfferPayload>(record));
      break;
    case RecordEvent::ValueReceived:
      ValueReceived.Raise(ReadPayload<ValuePayload>(record));
      break;
    case RecordEvent::FinalValueReceived:
      FinalValueReceived.Raise(ReadPayload<ValuePayload>(record));
      break;
    case RecordEvent::CodeReceived:
      // The cast keeps the low 32 bits: 0xC004C01A arrives as -1073430502.
      CodeReceived.Raise(static_cast<int32_t>(ReadPayload<ValuePayload>(record).Value));
      break;
    case RecordEvent::NumberReceived:
      NumberReceived.Raise(static_cast<int32_t>(ReadPayload<ValuePayload>(record).Value));
      break;
    case RecordEvent::EndNoticeReceived:
    case RecordEvent::NoticeAReceived:
    case RecordEvent::NoticeBReceived:
    case RecordEvent::NoticeCReceived:
    case RecordEvent::NoticeDReceived:
      NoticeEvent(rule->event).Raise(NoArgs{});
      break;
  }
  // True tells the caller that this record was the last to read.
  return rule->endsRead;
}

}  // namespace korvi::signin
