// A screen sink that keeps every call, in order, with copies of its
// arguments, for tests of the host-stream readers. GetPixelFormat answers
// what the app answers unless a test sets other formats.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "remotecontrol/screen/IRemoteScreen.h"

namespace korvi {

namespace screen_call {
// Each struct here holds one operation's arguments, and its defaulted operator== compares every
// field, so a test can compare a whole call with an expected value.
struct GetPixelFormat { int32_t bytesPerPixel; bool operator==(const GetPixelFormat&) const = default; };
struct Resize { int32_t width, height, bytesPerPixel; bool operator==(const Resize&) const = default; };
struct SetMonitorLayout {
  ScreenRect desktop;
  std::vector<ScreenRect> monitors;
  bool operator==(const SetMonitorLayout&) const = default;
};
// flag and mode are kept exactly as passed.
struct SetCursorShape {
  int32_t cursorId;
  CursorShape shape;
  bool flag;
  int32_t mode;
  bool operator==(const SetCursorShape&) const = default;
};
struct SelectCursor { int32_t cursorId; bool operator==(const SelectCursor&) const = default; };
struct SetPointer { int32_t x, y; bool visible; bool operator==(const SetPointer&) const = default; };
struct CopyRect { ScreenPoint source; ScreenRect destination; bool operator==(const CopyRect&) const = default; };
// Owns its bytes. Unlike DrawRawPixels it has no format field, because the operation isn't given
// one.
struct DrawHostPixels { std::vector<uint8_t> image; ScreenRect rect; bool operator==(const DrawHostPixels&) const = default; };
struct DrawRawPixels {
  std::vector<uint8_t> pixels;
  ScreenRect rect;
  PixelFormatCode format;
  bool operator==(const DrawRawPixels&) const = default;
};
struct SetHostRegion { ScreenRect rect; bool operator==(const SetHostRegion&) const = default; };
// With no fields, two Flush values are always equal; only their number and place in the list carry
// information.
struct Flush { bool operator==(const Flush&) const = default; };
struct Activate { bool operator==(const Activate&) const = default; };
struct Deactivate { bool operator==(const Deactivate&) const = default; };
// seconds is compared exactly, without a tolerance, so expected values must be computed the same
// way.
struct NotifySeek { double seconds; bool operator==(const NotifySeek&) const = default; };
struct SetupTextMode { int32_t rows, columns; bool operator==(const SetupTextMode&) const = default; };
struct DrawTextCells { std::vector<TextCell> cells; bool operator==(const DrawTextCells&) const = default; };
}  // namespace screen_call

using ScreenCall =
    std::variant<screen_call::GetPixelFormat, screen_call::Resize, screen_call::SetMonitorLayout,
                 screen_call::SetCursorShape, screen_call::SelectCursor, screen_call::SetPointer,
                 screen_call::CopyRect, screen_call::DrawHostPixels, screen_call::DrawRawPixels,
                 screen_call::SetHostRegion, screen_call::Flush, screen_call::Activate, screen_call::Deactivate,
                 screen_call::NotifySeek, screen_call::SetupTextMode, screen_call::DrawTextCells>;

// The operation's name, e.g. "Flush", for compact expectations.
std::string ScreenCallName(const ScreenCall& call);

// Every override appends one ScreenCall, and the accessors offer that one list whole, as names, or
// filtered by type. There is no lock, so a test that drives the screen from another thread must
// wait for that work before reading.
class RecordingScreen : public IRemoteScreen {
 public:
  RecordingScreen();

  // Every call so far, in order.
  const std::vector<ScreenCall>& Calls() const { return calls_; }
  // Their names, in order, leaving out GetPixelFormat.
  std::vector<std::string> CallNames() const;
  // The calls of one kind, in order.
  template <class Call>
  std::vector<Call> CallsOf() const {
    // Call must be one of ScreenCall's types, or std::get_if won't compile. After Resize, Flush,
    // Resize, asking for screen_call::Resize gives two copies in that order; a kind that never
    // occurred gives an empty vector.
    std::vector<Call> found;
    for (const auto& call : calls_) {
      if (const auto* c = std::get_if<Call>(&call)) found.push_back(*c);
    }
    return found;
  }
  // Leaves formats untouched, so answers set by a test survive.
  void ClearCalls() { calls_.clear(); }

  // What GetPixelFormat answers for a pixel size (unknown sizes answer 0).
  std::map<int32_t, PixelFormatCode> formats;

  // This query is recorded too: Calls() includes it although CallNames() doesn't.
  PixelFormatCode GetPixelFormat(int32_t bytesPerPixel) override;
  void Resize(int32_t width, int32_t height, int32_t bytesPerPixel) override;
  void SetMonitorLayout(const ScreenRect& desktop, const std::vector<ScreenRect>& monitors) override;
  void SetCursorShape(int32_t cursorId, CursorShape shape, bool flag, int32_t mode) override;
  void SelectCursor(int32_t cursorId) override;
  void SetPointer(int32_t x, int32_t y, bool visible) override;
  void CopyRect(const ScreenPoint& source, const ScreenRect& destination) override;
  void DrawHostPixels(std::span<const uint8_t> image, const ScreenRect& rect) override;
  void DrawRawPixels(std::span<const uint8_t> pixels, const ScreenRect& rect, PixelFormatCode format) override;
  void SetHostRegion(const ScreenRect& rect) override;
  void Flush() override;
  void Activate() override;
  void Deactivate() override;
  void NotifySeek(double seconds) override;
  void SetupTextMode(int32_t rows, int32_t columns) override;
  void DrawTextCells(std::span<const TextCell> cells) override;

 private:
  // Calls() returns a reference to this vector, so a later operation can reallocate it and
  // invalidate references and iterators a test still holds.
  std::vector<ScreenCall> calls_;
};

}  // namespace korvi
