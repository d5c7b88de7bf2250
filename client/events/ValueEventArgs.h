// The small argument records of the client's events that carry one or two
// plain values or references. Each record is a type of its own, so an event's
// type says which record it passes.
//
// A record with a read-only field offers Value(); the others keep their
// fields public, to read and to set.
#pragma once

#include <cstdint>
#include <utility>

#include "client/events/Reference.h"

namespace korvi {

template <class T, class Tag>
class ReadOnlyValueArgs {
 public:
  explicit ReadOnlyValueArgs(T value) : value_(std::move(value)) {}
  const T& Value() const { return value_; }

 private:
  T value_;
};

template <class T, class Tag>
struct ValueArgs {
  ValueArgs() = default;
  explicit ValueArgs(T value) : Value(std::move(value)) {}
  T Value{};
};

template <class T, class Tag>
struct PairArgs {
  PairArgs() = default;
  PairArgs(T first, T second) : First(std::move(first)), Second(std::move(second)) {}
  T First{};
  T Second{};
};

struct EmptyEventArgs {};
struct NoDataEventArgs {};

using IntEventArgs = ReadOnlyValueArgs<int32_t, struct IntEventArgsTag>;
using IntFieldEventArgs = ValueArgs<int32_t, struct IntFieldEventArgsTag>;
using IntValueEventArgs = ReadOnlyValueArgs<int32_t, struct IntValueEventArgsTag>;
using IntOnlyEventArgs = ValueArgs<int32_t, struct IntOnlyEventArgsTag>;
using IntReadOnlyEventArgs = ReadOnlyValueArgs<int32_t, struct IntReadOnlyEventArgsTag>;
// Zero when made without a value.
using OptionalIntEventArgs = ValueArgs<int32_t, struct OptionalIntEventArgsTag>;
using Int32ValueEventArgs = ValueArgs<int32_t, struct Int32ValueEventArgsTag>;
using Int32EventArgs = ValueArgs<int32_t, struct Int32EventArgsTag>;
using UInt32EventArgs = ValueArgs<uint32_t, struct UInt32EventArgsTag>;
using UInt32ValueEventArgs = ValueArgs<uint32_t, struct UInt32ValueEventArgsTag>;
using UInt32ResultEventArgs = ValueArgs<uint32_t, struct UInt32ResultEventArgsTag>;
using UInt16EventArgs = ValueArgs<uint16_t, struct UInt16EventArgsTag>;
using Int64EventArgs = ValueArgs<int64_t, struct Int64EventArgsTag>;

using ObjectEventArgs = ReadOnlyValueArgs<Reference, struct ObjectEventArgsTag>;
// Null when made without a reference.
using OptionalObjectEventArgs = ValueArgs<Reference, struct OptionalObjectEventArgsTag>;
using ObjectValueEventArgs = ValueArgs<Reference, struct ObjectValueEventArgsTag>;
using ObjectDataEventArgs = ValueArgs<Reference, struct ObjectDataEventArgsTag>;
using ObjectPairEventArgs = PairArgs<Reference, struct ObjectPairEventArgsTag>;
using ReferencePairEventArgs = PairArgs<Reference, struct ReferencePairEventArgsTag>;

// The peer's failure report: a value and the result code that goes with it.
struct UInt32PairEventArgs {
  UInt32PairEventArgs(uint32_t value, uint32_t code) : Value(value), Code(code) {}
  uint32_t Value = 0;
  uint32_t Code = 0;
};

}  // namespace korvi
