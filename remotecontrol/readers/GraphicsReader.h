// The reader of stream mode 1: reads the host's graphics stream one message at
// a time and drives the screen (desktop size, monitors, cursors, pointer,
// copied rectangles, notifications and update rectangles). An update payload
// arrives in one start message and any number of continuations; a complete
// payload is an image the screen decodes or Hextile data decoded here.
//
// A Hextile update is drawn a tile row at a time as its rows arrive. Two
// messages may come between its parts: a monitor layout, which paints the
// whole desktop, is followed by the update's rows drawn so far, again, so that
// the screen ends as if the whole update had come after the layout; and a new
// start, which drops the unfinished update, leaves its rows drawn so far and
// tells the screen of them, so that what is shown is what the screen holds.
//
// Runs only on the host receiver's task; no locks of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

#include "foundation/core/Stream.h"
#include "remotecontrol/compression/RecordReader.h"
#include "remotecontrol/pixels/HextileDecoder.h"
#include "remotecontrol/pixels/HextileRowScanner.h"
#include "remotecontrol/readers/GraphicsRecords.h"
#include "remotecontrol/readers/HostStreamReader.h"
#include "remotecontrol/screen/IRemoteScreen.h"

namespace korvi {

class GraphicsReader : public IHostStreamReader {
 public:
  // Asks the screen for its formats for 2, 3 and 4 bytes per pixel; a format
  // the pixel writer factory refuses fails here.
  GraphicsReader(Stream& hostStream, IRemoteScreen& screen, std::stop_token stop = {});

  // Reads and handles one message; always answers stream_mode::kGraphics.
  // Format faults throw HostStreamException, a stream that ends inside a
  // message EndOfDataError.
  int32_t ReadMessage() override;

  // The most payload bytes one update may announce with the current
  // desktop: an image's are held whole until it is decoded, so its bound is
  // well below the desktop's pixels; Hextile bytes go as their rows are drawn.
  int64_t MaxPayloadBytes(bool image) const;

  // A Hextile update's bytes are kept from its first while the update has had
  // no more than this many: every update of a 4K desktop, even of raw noise,
  // can so have its drawn rows drawn again after a layout, and a larger one
  // still holds only a tile row or two.
  static constexpr std::size_t kRedrawableBytes = std::size_t{64} << 20;
  // The most payload bytes one read takes: as much as the host stream's ring
  // holds at its fullest usual run, so a reader behind takes it all at once.
  static constexpr uint32_t kPayloadPieceBytes = 64 * 1024;

 private:
  void ReadDesktopSize();
  void ReadMonitorLayout();
  void ReadCursorShape();
  void ReadPayloadStart();
  void ReadPayloadChunk();
  void ReadPointer();
  void ReadPointerWithCursor();
  void ReadFlush();
  void ReadNotification();
  void ReadCopyRect();

  // Forgets the payload in progress, if any.
  void DropPayload();
  // After a monitor layout painted the desktop: draws the rows of the
  // unfinished update drawn before it again, from their kept bytes.
  void RedrawDrawnRows();
  // Reads `length` more payload bytes onto the end of the buffer, drawing
  // the tile rows that became whole as it goes.
  void AppendPayload(uint32_t length);
  // For a Hextile update the screen can take a tile row at a time: draws the
  // rows whose bytes are all here and lets go of those bytes.
  void DrawArrivedRows();
  // The whole payload is here: draws what was not drawn yet.
  void FinishPayload();
  void CreateCursorShape(const CursorHeader& header, std::vector<uint8_t> data);
  void ReadUpdateRect(std::span<const uint8_t> payload, const UpdateHeader& header,
                      HextileColours* carried = nullptr);
  void RequireInsideDesktop(const ScreenRect& rect, const char* what) const;

  RecordReader reader_;
  IRemoteScreen& screen_;
  HextileDecoder decoder_;
  DesktopInfo desktop_;
  // The payload being collected: `collecting_` says whether there is one;
  // pending_ is its header, whose ChunkLength counts its bytes so far. The
  // buffer holds them from the update's first byte while they fit
  // kRedrawableBytes (so that its drawn rows can be drawn again after a
  // layout); past that, bytes already drawn are let go of, and `dropped_`
  // counts them. Its room is kept between updates.
  std::vector<uint8_t> payload_;
  bool collecting_ = false;
  // The payload's bytes will not be used (see ReadPayloadStart): read, not kept.
  bool discarding_ = false;
  UpdateHeader pending_;
  // A Hextile update drawn as its tile rows arrive, so that decoding keeps
  // pace with the host's bytes and the buffer never holds the whole update:
  // where its rows end in the buffer, the colours its next tile inherits, and
  // the update's pixel rows already drawn.
  std::optional<HextileRowScanner> rowScanner_;
  HextileColours colours_;
  std::size_t drawnBytes_ = 0;  // in the buffer, after the let-go bytes
  std::size_t dropped_ = 0;
  int32_t drawnRows_ = 0;
  // Decoded Hextile pixels, kept between updates like the payload's room.
  // Never cleared: a decoded rectangle writes every byte handed to the
  // screen, and a failed decode hands nothing on.
  std::unique_ptr<uint8_t[]> pixels_;
  std::size_t pixelRoom_ = 0;
  // One read's payload bytes before they join the buffer (made at the first).
  std::unique_ptr<uint8_t[]> piece_;
};

}  // namespace korvi
