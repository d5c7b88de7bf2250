/*
 * Stores the calls a packet listener receives and hands out copies of them, all under one mutex,
 * so one thread can read while another delivers. Every recording path ends in Append, which stores
 * the call and then runs the hook.
 */
#include "testsupport/RecordingPacketListener.h"

#include <ostream>

namespace korvi {

bool operator==(const RecordingPacketListener::Call& a, const RecordingPacketListener::Call& b) {
  if (a.operation != b.operation || a.data != b.data) return false;
  if (a.record.has_value() != b.record.has_value()) return false;
  if (!a.record.has_value()) return true;
  // The types must match first: same_record_ casts both sides to one record type, and a mismatch
  // would throw std::bad_any_cast.
  if (a.record.type() != b.record.type() || !a.same_record_) return false;
  return a.same_record_(a.record, b.record);
}

void PrintTo(const RecordingPacketListener::Call& call, std::ostream* out) {
  *out << call.operation;
  if (!call.data.empty()) *out << "(" << call.data.size() << " bytes)";
}

std::vector<RecordingPacketListener::Call> RecordingPacketListener::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<std::string> RecordingPacketListener::Operations() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const Call& call : calls_) names.push_back(call.operation);
  return names;
}

std::vector<uint8_t> RecordingPacketListener::ChunkBytes() const {
  std::lock_guard lock(mutex_);
  std::vector<uint8_t> bytes;
  // Calls other than OnChunkData are recorded with empty data and add nothing here.
  for (const Call& call : calls_) bytes.insert(bytes.end(), call.data.begin(), call.data.end());
  return bytes;
}

void RecordingPacketListener::Clear() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

void RecordingPacketListener::SetHook(std::function<void(const Call&)> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

void RecordingPacketListener::OnChunkData(std::span<const uint8_t> payload) {
  Call call;
  call.operation = "OnChunkData";
  call.data.assign(payload.begin(), payload.end());
  Append(std::move(call));
}

void RecordingPacketListener::AddEmpty(const char* operation) {
  Call call;
  call.operation = operation;
  Append(std::move(call));
}

void RecordingPacketListener::Append(Call call) {
  std::function<void(const Call&)> hook;
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
    // The hook is copied here and run after the lock is released, so it may call Calls() or
    // SetHook() without deadlock. If it throws, the call is already recorded.
    hook = hook_;
  }
  if (hook) hook(call);
}

}  // namespace korvi
