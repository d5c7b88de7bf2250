#include "remotecontrol/readers/GraphicsReader.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "foundation/core/KorviError.h"
#include "remotecontrol/compression/HostStreamException.h"
#include "remotecontrol/RcModuleLog.h"
#include "remotecontrol/readers/HostStreamTypes.h"
#include "remotecontrol/screen/ScreenLimits.h"

namespace korvi {
namespace {

constexpr LogModule kModule = log_module::kRemoteInput;

int32_t ClampToInt32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// Only the pixel sizes the Hextile decoder reads: a desktop of any other size
// would be taken and then end the session at its first update.
bool IsSupportedBitsPerPixel(int32_t bits) { return bits == 16 || bits == 24 || bits == 32; }

// Why a cursor's sizes cannot be used, or null when they can.
const char* CursorProblem(const CursorHeader& h, std::size_t dataBytes) {
  using namespace screen_limits;
  if (h.Width > kMaxCursorSide || h.Height > kMaxCursorSide) return "larger than the largest cursor";
  if (h.HotspotX > kMaxCursorSide || h.HotspotY > kMaxCursorSide) return "hotspot outside any cursor";
  if (h.MaskStride > kMaxCursorStride || h.ColorStride > kMaxCursorStride) return "rows wider than allowed";
  if (int64_t{h.MaskStride} * 8 < h.Width) return "mask rows narrower than the cursor";
  int64_t maskBytes = int64_t{h.Height} * h.MaskStride;
  int64_t colourBytes = 0;
  if (h.IsMonochrome()) {
    maskBytes *= 2;
  } else {
    if (int64_t{h.ColorStride} * 8 < int64_t{h.Width} * h.ColorBitsPerPixel) return "colour rows narrower than the cursor";
    colourBytes = int64_t{h.Height} * h.ColorStride;
  }
  if (static_cast<int64_t>(dataBytes) < maskBytes + colourBytes) return "data shorter than its mask and colours";
  return nullptr;
}

// The screen is asked for 2, 3 and 4 bytes in that order (argument order of a
// call is not fixed, so the answers are gathered first).
HextileDecoder FormatsInOrder(IRemoteScreen& screen) {
  const PixelFormatCode format2 = screen.GetPixelFormat(2);
  const PixelFormatCode format3 = screen.GetPixelFormat(3);
  const PixelFormatCode format4 = screen.GetPixelFormat(4);
  return HextileDecoder(format2, format3, format4);
}

}  // namespace

GraphicsReader::GraphicsReader(Stream& hostStream, IRemoteScreen& screen, std::stop_token stop)
    : reader_(hostStream, std::move(stop)),
      screen_(screen),
      decoder_(FormatsInOrder(screen)) {
  RcModuleLog().Debug(kModule, "graphics reader started");
}

int64_t GraphicsReader::MaxPayloadBytes(bool image) const {
  using namespace screen_limits;
  const int64_t pixels = int64_t{desktop_.Width} * desktop_.Height;
  const int64_t limit = image ? pixels * kScreenBytesPerPixel / kImagePayloadDesktopDivisor + kPayloadMarginBytes
                              : pixels * (desktop_.BitsPerPixel / 8) * kPayloadDesktopFactor + kPayloadMarginBytes;
  return std::min<int64_t>(limit, std::numeric_limits<int32_t>::max());
}

int32_t GraphicsReader::ReadMessage() {
  const uint8_t type = reader_.ReadByte();
  const uint32_t value = reader_.ReadUInt32();
  const GraphicsTypeEntry* entry = FindGraphicsType(type);
  if (entry == nullptr) throw HostStreamException(fmt::format("unknown graphics message type {0}", type));
  RcModuleLog().Debug(kModule, "graphics message {0} ({1}), value {2}", entry->name, type, value);
  switch (entry->handler) {
    case GraphicsHandler::DesktopSize: ReadDesktopSize(); break;
    case GraphicsHandler::MonitorLayout: ReadMonitorLayout(); break;
    case GraphicsHandler::CursorShape: ReadCursorShape(); break;
    case GraphicsHandler::PayloadStart: ReadPayloadStart(); break;
    case GraphicsHandler::PayloadChunk: ReadPayloadChunk(); break;
    case GraphicsHandler::Pointer: ReadPointer(); break;
    case GraphicsHandler::PointerWithCursor: ReadPointerWithCursor(); break;
    case GraphicsHandler::Flush: ReadFlush(); break;
    case GraphicsHandler::Notification: ReadNotification(); break;
    case GraphicsHandler::CopyRect: ReadCopyRect(); break;
  }
  return stream_mode::kGraphics;
}

void GraphicsReader::ReadDesktopSize() {
  const auto info = reader_.ReadStruct<DesktopInfo>();
  using screen_limits::kMaxDesktopSide;
  // An empty desktop has nothing to show and no picture can be taken of it.
  if (info.Width < 1 || info.Height < 1 || info.Width > kMaxDesktopSide || info.Height > kMaxDesktopSide) {
    throw HostStreamException(fmt::format("a desktop of {0} x {1} pixels is not supported (1 to {2} on each side)",
                                          info.Width, info.Height, kMaxDesktopSide));
  }
  if (!IsSupportedBitsPerPixel(info.BitsPerPixel)) {
    throw HostStreamException(fmt::format("a desktop at {0} bits per pixel is not supported (16, 24 or 32)",
                                          info.BitsPerPixel));
  }
  using screen_limits::kMaxDesktopBytes;
  const int64_t screenBytes = int64_t{info.Width} * info.Height * screen_limits::kScreenBytesPerPixel;
  if (screenBytes > kMaxDesktopBytes) {
    constexpr int64_t kMiB = 1024 * 1024;
    throw HostStreamException(fmt::format(
        "a desktop of {0} x {1} pixels would take {2} MiB, more than the {3} MiB a desktop may take", info.Width,
        info.Height, (screenBytes + kMiB - 1) / kMiB, kMaxDesktopBytes / kMiB));
  }
  desktop_ = info;
  // A new desktop ends any payload in progress; the next start message sizes
  // its own buffer, so none is set aside here.
  DropPayload();
  payload_ = {};
  pixels_.reset();
  pixelRoom_ = 0;
  screen_.Resize(info.Width, info.Height, info.BitsPerPixel / 8);
}

void GraphicsReader::ReadMonitorLayout() {
  const uint32_t count = reader_.ReadUInt32();
  if (count > screen_limits::kMaxMonitors) {
    throw HostStreamException(fmt::format("a layout of {0} monitors is more than {1}", count,
                                          screen_limits::kMaxMonitors));
  }
  std::vector<MonitorEntry> entries;
  entries.reserve(count);
  for (uint32_t i = 0; i < count; ++i) entries.push_back(reader_.ReadStruct<MonitorEntry>());
  if (count == 0) return;

  const MonitorEntry& whole = entries[0];
  if (whole.X != 0 || whole.Y != 0 || whole.Width != desktop_.Width || whole.Height != desktop_.Height) {
    RcModuleLog().Debug(kModule, "monitor layout: first entry ({0}, {1}, {2}, {3}) is not the desktop", whole.X,
                        whole.Y, whole.Width, whole.Height);
  }
  int64_t left = whole.X, top = whole.Y, right = whole.Width, bottom = whole.Height;
  std::vector<ScreenRect> monitors;
  monitors.reserve(count - 1);
  for (uint32_t i = 1; i < count; ++i) {
    const MonitorEntry& m = entries[i];
    const int64_t mRight = int64_t{m.X} + m.Width;
    const int64_t mBottom = int64_t{m.Y} + m.Height;
    monitors.emplace_back(m.X, m.Y, ClampToInt32(mRight), ClampToInt32(mBottom));
    left = std::min<int64_t>(left, m.X);
    top = std::min<int64_t>(top, m.Y);
    right = std::max(right, mRight);
    bottom = std::max(bottom, mBottom);
  }
  if (left != whole.X || top != whole.Y || right != whole.Width || bottom != whole.Height) {
    RcModuleLog().Debug(kModule, "monitor layout: the monitors span ({0}, {1}, {2}, {3}), not the first entry",
                        left, top, right, bottom);
  }
  screen_.SetMonitorLayout(ScreenRect(0, 0, desktop_.Width, desktop_.Height), monitors);
  // The layout painted over the rows of an unfinished update: they are drawn
  // again, as if the whole update came after the layout.
  if (collecting_ && drawnRows_ > 0) RedrawDrawnRows();
}

void GraphicsReader::RedrawDrawnRows() {
  if (dropped_ > 0) {
    RcModuleLog().Warning(kModule, "a monitor layout came inside an update of {0} bytes; its first {1} rows are lost",
                          pending_.TotalLength, drawnRows_);
    return;
  }
  const ScreenRect& r = pending_.Rect;
  const ScreenRect part(r.Left, r.Top, r.Right, r.Top + drawnRows_);
  const int32_t bytesPerPixel = desktop_.BitsPerPixel / 8;
  ByteReader in(std::span<const uint8_t>(payload_).first(drawnBytes_));
  // As the first time: the update's first tile starts from no colours.
  HextileColours colours;
  const bool drawn = screen_.DrawPixelsInPlace(part, bytesPerPixel, [&](PixelRows& target) {
    decoder_.DecodeRows(bytesPerPixel, in, static_cast<int32_t>(part.Width()), static_cast<int32_t>(part.Height()),
                        target, false, &colours);
  });
  if (!drawn) {
    // The screen has no pixels to offer now: the whole update is decoded at
    // its end, from its first byte, all of which are here.
    rowScanner_.reset();
    colours_ = {};
    drawnBytes_ = 0;
    drawnRows_ = 0;
  }
}

void GraphicsReader::ReadCursorShape() {
  const auto message = reader_.ReadStruct<CursorMessage>();
  std::vector<uint8_t> data(message.Header.DataLength);
  reader_.ReadExactly(data);
  CreateCursorShape(message.Header, std::move(data));
  screen_.SelectCursor(message.Header.CursorId);
  screen_.SetPointer(message.X, message.Y, (message.Flags & 1) != 0);
}

void GraphicsReader::CreateCursorShape(const CursorHeader& h, std::vector<uint8_t> data) {
  if (const char* problem = CursorProblem(h, data.size())) {
    // The shape is dropped, the cursor still selected: the screen keeps what it
    // has for an id it does not know.
    RcModuleLog().Warning(kModule, "cursor {0} of {1} x {2} dropped: {3}", h.CursorId, h.Width, h.Height, problem);
    return;
  }
  CursorShape shape;
  shape.HotspotX = static_cast<int16_t>(h.HotspotX);
  shape.HotspotY = static_cast<int16_t>(h.HotspotY);
  shape.Width = static_cast<int16_t>(h.Width);
  shape.Height = static_cast<int16_t>(h.Height);
  shape.MaskStride = static_cast<int16_t>(h.MaskStride);
  shape.Planes = h.IsMonochrome() ? h.MonoPlanes : h.ColorPlanes;
  shape.BitsPerPixel = h.IsMonochrome() ? h.MonoBitsPerPixel : h.ColorBitsPerPixel;
  shape.Data = std::move(data);
  screen_.SetCursorShape(h.CursorId, std::move(shape), false, 6);
}

void GraphicsReader::ReadPayloadStart() {
  const auto header = reader_.ReadStruct<UpdateHeader>();
  // A start always begins a new payload and drops an unfinished one. Rows of
  // it already drawn stay, as they may already have been seen; the screen is
  // told of them, so that what it shows is what it holds.
  if (collecting_ && drawnRows_ > 0) {
    RcModuleLog().Debug(kModule, "an update dropped after {0} of its rows were drawn", drawnRows_);
    screen_.Flush();
  }
  DropPayload();
  const bool hextile = (header.Encoding & update_encoding::kHextileMask) == update_encoding::kHextileMask;
  const bool image = (header.Encoding & update_encoding::kImageMask) == update_encoding::kImageMask;
  const int64_t most = MaxPayloadBytes(image);
  if (header.TotalLength < 0 || header.TotalLength > most) {
    throw HostStreamException(fmt::format("an update of {0} bytes is more than the {1} this desktop allows",
                                          header.TotalLength, most));
  }
  if (header.ChunkLength < 0 || header.ChunkLength > header.TotalLength) {
    throw HostStreamException(fmt::format("a first chunk of {0} bytes does not fit an update of {1}",
                                          header.ChunkLength, header.TotalLength));
  }
  // The buffer grows with the bytes that arrive, so an announced length costs
  // nothing until the host actually sends it.
  payload_.clear();
  pending_ = header;
  pending_.ChunkLength = 0;
  const ScreenRect& r = header.Rect;
  const int32_t bytesPerPixel = desktop_.BitsPerPixel / 8;
  const bool inside = r.Left >= 0 && r.Top >= 0 && r.Width() >= 0 && r.Height() >= 0 && r.Right <= desktop_.Width &&
                      r.Bottom <= desktop_.Height;
  // Only an update that will be drawn is drawn early; any other is left whole
  // to the end, which refuses it as before.
  if (hextile && !image && bytesPerPixel >= 2 && inside && r.Width() > 0 && r.Height() > 0) {
    rowScanner_.emplace(static_cast<int32_t>(r.Width()), static_cast<int32_t>(r.Height()), bytesPerPixel);
  }
  // The bytes of an update that is skipped, or refused at its end for lying
  // outside the desktop, are never looked at: they are read and let go.
  discarding_ = !image && (!hextile || !inside);
  if (header.ChunkLength > 0) {
    AppendPayload(static_cast<uint32_t>(header.ChunkLength));
    pending_.ChunkLength = header.ChunkLength;
  }
  if (header.ChunkLength > 0 && header.ChunkLength == header.TotalLength) {
    // Complete in its own message: nothing more may be added to it.
    FinishPayload();
    return;
  }
  collecting_ = true;
}

void GraphicsReader::DropPayload() {
  collecting_ = false;
  discarding_ = false;
  pending_ = {};
  rowScanner_.reset();
  colours_ = {};
  drawnBytes_ = 0;
  dropped_ = 0;
  drawnRows_ = 0;
}

void GraphicsReader::ReadPayloadChunk() {
  const uint32_t length = reader_.ReadUInt32();
  if (length == 0) return;
  if (!collecting_) throw HostStreamException(fmt::format("a chunk of {0} bytes continues no update", length));
  const auto received = static_cast<uint32_t>(pending_.ChunkLength);
  const uint32_t room = static_cast<uint32_t>(pending_.TotalLength) - received;
  if (length > room) {
    throw HostStreamException(fmt::format("a chunk of {0} bytes runs past the update's {1} bytes ({2} received)",
                                          length, pending_.TotalLength, received));
  }
  AppendPayload(length);
  pending_.ChunkLength += static_cast<int32_t>(length);
  if (pending_.ChunkLength == pending_.TotalLength) {
    collecting_ = false;
    FinishPayload();
  }
}

void GraphicsReader::AppendPayload(uint32_t length) {
  if (discarding_) {
    reader_.Skip(length);
    return;
  }
  // What has arrived, up to a piece at a time: the buffer grows only as far
  // as bytes really arrive, rows are drawn while a long message is still
  // arriving, and a stream that holds many bytes hands them over in one read.
  if (!piece_) piece_ = std::make_unique_for_overwrite<uint8_t[]>(kPayloadPieceBytes);
  while (length > 0) {
    const std::size_t got = reader_.ReadSome(std::span<uint8_t>(piece_.get(), std::min(length, kPayloadPieceBytes)));
    payload_.insert(payload_.end(), piece_.get(), piece_.get() + got);
    length -= static_cast<uint32_t>(got);
    if (rowScanner_) DrawArrivedRows();
  }
}

void GraphicsReader::DrawArrivedRows() {
  const std::span<const uint8_t> pending = std::span<const uint8_t>(payload_).subspan(drawnBytes_);
  const HextileRowScanner::Rows rows = rowScanner_->WholeRows(pending);
  if (rows.count == 0) return;
  const ScreenRect& r = pending_.Rect;
  const int32_t top = r.Top + drawnRows_;
  const ScreenRect part(r.Left, top, r.Right,
                        static_cast<int32_t>(std::min<int64_t>(r.Bottom, int64_t{top} + int64_t{rows.count} * kHextileTileSide)));
  const int32_t bytesPerPixel = desktop_.BitsPerPixel / 8;
  ByteReader in(pending.first(rows.bytes));
  const bool drawn = screen_.DrawPixelsInPlace(part, bytesPerPixel, [&](PixelRows& target) {
    decoder_.DecodeRows(bytesPerPixel, in, static_cast<int32_t>(part.Width()), static_cast<int32_t>(part.Height()),
                        target, false, &colours_);
  });
  if (!drawn) {
    // The screen has no pixels to offer: the rest is decoded at the end.
    rowScanner_.reset();
    return;
  }
  rowScanner_->Take();
  drawnBytes_ += rows.bytes;
  drawnRows_ += static_cast<int32_t>(part.Height());
  // Past kRedrawableBytes the drawn bytes are let go of once they outnumber
  // those still waiting, so moving the waiting ones down costs less than
  // drawing cost.
  if (dropped_ + payload_.size() > kRedrawableBytes && drawnBytes_ >= payload_.size() - drawnBytes_) {
    payload_.erase(payload_.begin(), payload_.begin() + static_cast<std::ptrdiff_t>(drawnBytes_));
    dropped_ += drawnBytes_;
    drawnBytes_ = 0;
  }
}

void GraphicsReader::FinishPayload() {
  UpdateHeader header = pending_;
  const std::span<const uint8_t> rest = std::span<const uint8_t>(payload_).subspan(drawnBytes_);
  const int32_t drawnRows = drawnRows_;
  HextileColours colours = colours_;
  DropPayload();
  if (drawnRows == 0) {
    ReadUpdateRect(rest, header);
    return;
  }
  header.Rect.Top += drawnRows;
  if (header.Rect.Height() > 0) ReadUpdateRect(rest, header, &colours);
  else screen_.Flush();
}

void GraphicsReader::RequireInsideDesktop(const ScreenRect& r, const char* what) const {
  if (r.Left < 0 || r.Top < 0 || r.Width() < 0 || r.Height() < 0 || r.Right > desktop_.Width ||
      r.Bottom > desktop_.Height) {
    throw HostStreamException(fmt::format("{0} ({1}, {2}, {3}, {4}) leaves the {5} x {6} desktop", what, r.Left,
                                          r.Top, r.Right, r.Bottom, desktop_.Width, desktop_.Height));
  }
}

void GraphicsReader::ReadUpdateRect(std::span<const uint8_t> payload, const UpdateHeader& header,
                                    HextileColours* carried) {
  const int32_t encoding = header.Encoding;
  const bool image = (encoding & update_encoding::kImageMask) == update_encoding::kImageMask;
  const bool hextile = (encoding & update_encoding::kHextileMask) == update_encoding::kHextileMask;
  if (!image && !hextile) {
    RcModuleLog().Debug(kModule, "update of encoding {0} skipped", encoding);
    return;
  }
  const ScreenRect& rect = header.Rect;
  RequireInsideDesktop(rect, "update rectangle");
  const auto width = static_cast<int32_t>(rect.Width());
  const auto height = static_cast<int32_t>(rect.Height());
  const int32_t bytesPerPixel = desktop_.BitsPerPixel / 8;
  if (image) {
    screen_.DrawHostPixels(payload, rect);
  } else {
    // Checked before the output is allocated: a few bytes must not make the
    // reader set aside a desktop's worth of pixels. The payload is whole, so
    // too few bytes are the host's fault, not the end of its stream.
    if (static_cast<int64_t>(payload.size()) < HextileDecoder::TileCount(width, height)) {
      throw HostStreamException(fmt::format("Hextile data of {0} bytes is too short for a {1} x {2} update",
                                            payload.size(), width, height));
    }
    ByteReader in(payload);
    // Straight into the screen's own pixels when it offers them: no copy of
    // the update is made, whatever its size.
    const bool drawn = screen_.DrawPixelsInPlace(rect, bytesPerPixel, [&](PixelRows& rows) {
      decoder_.DecodeRows(bytesPerPixel, in, width, height, rows, false, carried);
    });
    if (drawn) {
      screen_.Flush();
      return;
    }
    const std::size_t outputBytes = decoder_.OutputBytes(width, height, bytesPerPixel);
    if (outputBytes > pixelRoom_) {
      pixels_ = std::make_unique_for_overwrite<uint8_t[]>(outputBytes);
      pixelRoom_ = outputBytes;
    }
    const std::span<uint8_t> output(pixels_.get(), outputBytes);
    decoder_.DecodeRect(bytesPerPixel, in, output, ScreenRect(0, 0, width, height), false, carried);
    screen_.DrawRawPixels(output, rect, screen_.GetPixelFormat(bytesPerPixel));
  }
  screen_.Flush();
}

void GraphicsReader::ReadPointer() {
  const auto record = reader_.ReadStruct<PointerRecord>();
  RcModuleLog().Debug(kModule, "pointer at {0}, {1}", record.X, record.Y);
  screen_.SetPointer(static_cast<int32_t>(record.X), static_cast<int32_t>(record.Y), (record.Flags & 1) != 0);
}

void GraphicsReader::ReadPointerWithCursor() {
  const auto record = reader_.ReadStruct<PointerCursorRecord>();
  RcModuleLog().Debug(kModule, "pointer at {0}, {1} with cursor {2}", record.X, record.Y, record.CursorId);
  screen_.SelectCursor(record.CursorId);
  screen_.SetPointer(record.X, record.Y, (record.Flags & 1) != 0);
}

void GraphicsReader::ReadFlush() {
  screen_.Flush();
  screen_.Activate();
}

void GraphicsReader::ReadNotification() {
  const auto header = reader_.ReadStruct<NotificationHeader>();
  RcModuleLog().Debug(kModule, "notification {0}, value {1}", header.Code, header.Value);
  if (header.Code != kHostRegionNotification) return;
  const ScreenRect rect = reader_.ReadStruct<NotificationRect>().Rect;
  RcModuleLog().Debug(kModule, "host region ({0}, {1}, {2}, {3})", rect.Left, rect.Top, rect.Right, rect.Bottom);
  screen_.SetHostRegion(rect);
}

void GraphicsReader::ReadCopyRect() {
  const auto record = reader_.ReadStruct<CopyRecord>();
  const ScreenRect& to = record.Rect;
  RcModuleLog().Debug(kModule, "copy from {0}, {1} to ({2}, {3}, {4}, {5})", record.X, record.Y, to.Left, to.Top,
                      to.Right, to.Bottom);
  RequireInsideDesktop(to, "copy destination");
  RequireInsideDesktop(ScreenRect(record.X, record.Y, ClampToInt32(int64_t{record.X} + to.Width()),
                                  ClampToInt32(int64_t{record.Y} + to.Height())),
                       "copy source");
  screen_.CopyRect(ScreenPoint(record.X, record.Y), to);
  screen_.Flush();
}

}  // namespace korvi
