// An IPacketListener that records every call in order (the operation's name,
// the decoded record, and for data its payload), so tests can compare what a
// receiver delivered. A hook run on every call can throw or block.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "protocol/packets/PacketListener.h"

namespace korvi {

// Turns each listener callback into a Call and keeps it. Callbacks with a record go through the
// Add template, header-only ones through AddEmpty, and OnChunkData copies its bytes itself; all
// three paths then meet in Append.
class RecordingPacketListener : public IPacketListener {
 public:
  // One recorded callback. The recording methods fill at most one of data and record, and
  // operation tells which callback it was.
  struct Call {
    std::string operation;       // e.g. "OnShortMessage09", "OnChunkData"
    std::vector<uint8_t> data;   // OnChunkData's payload; empty otherwise
    std::any record;             // the decoded record; empty for data and header-only messages

    // Gives the record as a reference into this Call, so the Call must outlive it. Calls() returns
    // a copy, so keep that vector in a variable while using the reference. Record must be the
    // exact stored type: asking for ShortTextRecord on an OnChunkData call throws
    // std::bad_any_cast.
    template <class Record>
    const Record& As() const {
      return std::any_cast<const Record&>(record);
    }
    friend bool operator==(const Call& a, const Call& b);

   private:
    friend class RecordingPacketListener;
    // std::any can't compare its contents, so Add stores a function here that still knows the
    // record's type. It stays null for calls recorded without a record, and copying a Call copies
    // it too.
    bool (*same_record_)(const std::any&, const std::any&) = nullptr;
  };

  // A snapshot: calls recorded later don't show up in it.
  std::vector<Call> Calls() const;
  // Names alone, for checking a sequence such as OnShortMessage07, OnChunkData without comparing
  // contents.
  std::vector<std::string> Operations() const;
  // The payloads of all OnChunkData calls, joined in order.
  std::vector<uint8_t> ChunkBytes() const;
  // Drops the recorded calls but leaves the hook installed.
  void Clear();
  // Runs after each call is recorded, on the caller's thread.
  void SetHook(std::function<void(const Call&)> hook);

  // The payload is only a view, so its bytes are copied into the Call.
  void OnChunkData(std::span<const uint8_t> payload) override;
  void OnShortMessage01(const ShortRecord15& record) override { Add("OnShortMessage01", record); }
  void OnShortMessage02(const ShortRecord6& record) override { Add("OnShortMessage02", record); }
  void OnShortMessage03(const ShortRecord2& record) override { Add("OnShortMessage03", record); }
  void OnShortMessage04(const ShortRecord18& record) override { Add("OnShortMessage04", record); }
  void OnShortMessage05(const ShortRecord1& record) override { Add("OnShortMessage05", record); }
  void OnShortMessage06(const ShortRecord64& record) override { Add("OnShortMessage06", record); }
  void OnShortMessage07() override { AddEmpty("OnShortMessage07"); }
  void OnShortMessage08(const ShortRecord7& record) override { Add("OnShortMessage08", record); }
  // This takes the same record type as OnShortMessage08, so with equal records only the operation
  // name tells the two calls apart.
  void OnShortMessage09(const ShortRecord7& record) override { Add("OnShortMessage09", record); }
  void OnShortMessage10(const ShortRecord9& record) override { Add("OnShortMessage10", record); }
  void OnShortMessage11(const ShortRecord3& record) override { Add("OnShortMessage11", record); }
  void OnShortMessage12(const ShortRecord66& record) override { Add("OnShortMessage12", record); }
  void OnShortMessage13(const ShortTextRecord& record) override { Add("OnShortMessage13", record); }
  void OnShortMessage14(const ShortRecord130& record) override { Add("OnShortMessage14", record); }
  void OnShortMessage15(const ShortRecord130& record) override { Add("OnShortMessage15", record); }
  void OnShortMessage16(const ShortRecordA& record) override { Add("OnShortMessage16", record); }
  void OnShortMessage17(const ShortRecordA& record) override { Add("OnShortMessage17", record); }
  void OnShortMessage18(const ShortRecord77& record) override { Add("OnShortMessage18", record); }
  void OnShortMessage19(const ShortRecord65& record) override { Add("OnShortMessage19", record); }
  void OnShortMessage20(const ShortRecord69& record) override { Add("OnShortMessage20", record); }
  void OnShortMessage21(const ShortRecord128& record) override { Add("OnShortMessage21", record); }
  void OnShortMessage22() override { AddEmpty("OnShortMessage22"); }
  void OnShortMessage23(const ShortRecord68& record) override { Add("OnShortMessage23", record); }
  void OnShortMessage24(const ShortRecord73& record) override { Add("OnShortMessage24", record); }
  void OnShortMessage25(const ShortRecord76& record) override { Add("OnShortMessage25", record); }
  void OnShortMessage26(const ShortRecordB& record) override { Add("OnShortMessage26", record); }
  void OnShortMessage27(const ShortRecordC& record) override { Add("OnShortMessage27", record); }
  void OnShortMessage28() override { AddEmpty("OnShortMessage28"); }
  void OnShortMessage29() override { AddEmpty("OnShortMessage29"); }
  void OnShortMessage30(const ShortRecord129& record) override { Add("OnShortMessage30", record); }
  void OnChannelMessage1(const ChannelRecord1& record) override { Add("OnChannelMessage1", record); }
  void OnChannelMessage2(const ChannelRecord2& record) override { Add("OnChannelMessage2", record); }
  void OnChannelMessage3(const ChannelOpenMessage& record) override { Add("OnChannelMessage3", record); }
  void OnChannelMessage4(const ChannelRecord4& record) override { Add("OnChannelMessage4", record); }
  void OnChannelMessage64(const ChannelRecord64& record) override { Add("OnChannelMessage64", record); }
  void OnChannelMessage66(const ChannelRecord66& record) override { Add("OnChannelMessage66", record); }
  void OnChannelMessage128(const ChannelRecord128& record) override { Add("OnChannelMessage128", record); }
  void OnChannelMessage129(const ChannelRecord129& record) override { Add("OnChannelMessage129", record); }
  void OnChannelMessage134(const ChannelRecord134& record) override { Add("OnChannelMessage134", record); }
  void OnChannelMessage135(const ChannelRecord135& record) override { Add("OnChannelMessage135", record); }
  void OnChannelMessage136(const ChannelRecord136& record) override { Add("OnChannelMessage136", record); }
  void OnChannelMessage137(const ChannelRecord137& record) override { Add("OnChannelMessage137", record); }
  void OnChannelMessage138(const ChannelRecord138& record) override { Add("OnChannelMessage138", record); }
  void OnChannelMessage160(const ChannelRecord160& record) override { Add("OnChannelMessage160", record); }
  void OnChannelMessage161(const ChannelRecord161& record) override { Add("OnChannelMessage161", record); }
  void OnTwoByteMessageFB(const TwoByteRecord& record) override { Add("OnTwoByteMessageFB", record); }
  void OnTwoByteMessageFC(const TwoByteRecord& record) override { Add("OnTwoByteMessageFC", record); }
  void OnTwoByteMessageFD(const TwoByteRecord& record) override { Add("OnTwoByteMessageFD", record); }
  void OnTwoByteMessageFF(const ByteMessageFF& record) override { Add("OnTwoByteMessageFF", record); }
  void OnFiveByteMessageFE(const Int32MessageFE& record) override { Add("OnFiveByteMessageFE", record); }

 private:
  // Copies the record into the Call and pairs it with a comparator for the same type. Record must
  // be copyable, as std::any demands, and needs an operator==; a type without one fails to compile
  // here.
  template <class Record>
  void Add(const char* operation, const Record& record) {
    Call call;
    call.operation = operation;
    call.record = record;
    // The lambda captures nothing, so it converts to a plain function pointer. It doesn't check
    // types itself: operator== does that before calling it.
    call.same_record_ = [](const std::any& a, const std::any& b) {
      return std::any_cast<const Record&>(a) == std::any_cast<const Record&>(b);
    };
    Append(std::move(call));
  }
  // For messages without a record: only the name is stored, and two such calls are equal when
  // their names are.
  void AddEmpty(const char* operation);
  // Stores a copy of the call and passes its own copy to the hook, so the hook's argument stays
  // valid even if the hook calls Clear().
  void Append(Call call);

  // Guards calls_ and hook_, and is mutable so that const accessors can lock it. It isn't
  // recursive: a method holding it must not call another that locks it.
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  // Empty means no hook. Append runs a fresh copy for each call, so state that must last between
  // calls, such as a counter, has to live outside the hook, for example behind a captured
  // reference.
  std::function<void(const Call&)> hook_;
};

// Readable in test failure messages: the operation and, for data, the size.
void PrintTo(const RecordingPacketListener::Call& call, std::ostream* out);

}  // namespace korvi
