// The argument records of the connection engine's events that carry several
// values at once, and of their re-raises by the client connection. Plain value
// carriers: every field is public and set by a constructor.
#pragma once

#include <array>
#include <cstdint>

#include "client/events/Reference.h"
#include "foundation/text/Guid.h"

namespace korvi {

struct ShortPairEventArgs {
  ShortPairEventArgs(uint16_t first, uint16_t second, Reference item)
      : First(first), Second(second), Item(std::move(item)) {}
  uint16_t First = 0;
  uint16_t Second = 0;
  Reference Item;
};

// Either a 64-bit value or an identifier; HasId says which.
struct OptionalIdEventArgs {
  explicit OptionalIdEventArgs(int64_t value) : Value(value) {}
  explicit OptionalIdEventArgs(const Guid& id) : Id(id), HasId(true) {}
  int64_t Value = 0;
  Guid Id;
  bool HasId = false;
};

struct WideIntEventArgs {
  WideIntEventArgs(int64_t value, int32_t number) : Value(value), Number(number) {}
  int64_t Value = 0;
  int32_t Number = 0;
};

struct UIntShortObjectEventArgs {
  UIntShortObjectEventArgs(uint32_t number, uint16_t code, Reference item)
      : Number(number), Code(code), Item(std::move(item)) {}
  uint32_t Number = 0;
  uint16_t Code = 0;
  Reference Item;
};

struct MixedRecordEventArgs {
  MixedRecordEventArgs(int32_t number, uint8_t first, uint8_t second, int64_t value, Reference item)
      : Number(number), First(first), Second(second), Value(value), Item(std::move(item)) {}
  int32_t Number = 0;
  uint8_t First = 0;
  uint8_t Second = 0;
  int64_t Value = 0;
  Reference Item;
};

struct ShortTripleIntEventArgs {
  ShortTripleIntEventArgs(uint16_t code, int32_t a, int32_t b, int32_t c) : Code(code), A(a), B(b), C(c) {}
  uint16_t Code = 0;
  int32_t A = 0;
  int32_t B = 0;
  int32_t C = 0;
};

struct ByteIntSetEventArgs {
  // Only the flag is known: it goes into First, everything else is zero.
  explicit ByteIntSetEventArgs(uint8_t flag) : First(flag) {}
  ByteIntSetEventArgs(uint8_t first, uint8_t second, int32_t v1, int32_t v2, int32_t v3, int32_t v4, int32_t v5,
                      int32_t v6)
      : First(first), Second(second), V1(v1), V2(v2), V3(v3), V4(v4), V5(v5), V6(v6) {}
  uint8_t First = 0;
  uint8_t Second = 0;
  int32_t V1 = 0;
  int32_t V2 = 0;
  int32_t V3 = 0;
  int32_t V4 = 0;
  int32_t V5 = 0;
  int32_t V6 = 0;
};

// The engine's session is ready. Carries either a 64-bit value or an
// identifier (HasId says which) besides the fields both forms share.
struct SessionEstablishedEventArgs {
  SessionEstablishedEventArgs(int64_t value, int32_t number, const Guid& id2, const Guid& id3, Reference r1,
                              Reference r2, Reference r3, Reference r4)
      : Value(value), Number(number), Id2(id2), Id3(id3), R1(std::move(r1)), R2(std::move(r2)), R3(std::move(r3)),
        R4(std::move(r4)) {}
  SessionEstablishedEventArgs(const Guid& id, int32_t number, const Guid& id2, const Guid& id3, Reference r1,
                              Reference r2, Reference r3, Reference r4)
      : HasId(true), Id(id), Number(number), Id2(id2), Id3(id3), R1(std::move(r1)), R2(std::move(r2)),
        R3(std::move(r3)), R4(std::move(r4)) {}
  bool HasId = false;
  int64_t Value = 0;
  Guid Id;
  int32_t Number = 0;
  Guid Id2;
  Guid Id3;
  Reference R1;
  Reference R2;
  Reference R3;
  Reference R4;
};

struct SessionEstablishedExEventArgs : SessionEstablishedEventArgs {
  using SessionEstablishedEventArgs::SessionEstablishedEventArgs;
};

// The session information the engine receives (SessionInfoEventArgs) and the
// client connection's re-raise of it (SessionDescriptorEventArgs).
template <class Tag>
struct SessionRecordArgs {
  SessionRecordArgs(const Guid& idA, const Guid& idB, Reference r1, Reference r2, uint16_t code, Reference r3,
                    Reference r4)
      : IdA(idA), IdB(idB), R1(std::move(r1)), R2(std::move(r2)), Code(code), R3(std::move(r3)), R4(std::move(r4)) {}
  Guid IdA;
  Guid IdB;
  Reference R1;
  Reference R2;
  uint16_t Code = 0;
  Reference R3;
  Reference R4;
};

using SessionInfoEventArgs = SessionRecordArgs<struct SessionInfoEventArgsTag>;
using SessionDescriptorEventArgs = SessionRecordArgs<struct SessionDescriptorEventArgsTag>;

}  // namespace korvi
