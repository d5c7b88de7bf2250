/*
 * Draws the host's screen updates into one bitmap and tells the listener what changed. Drawing
 * calls such as CopyRect and DrawRawPixels take the bitmap from Context(), paint it and note the
 * changed area with AddDirty; Flush later hands the collected rectangles over in one batch. Resize
 * and SetupTextMode install a new bitmap through ReplaceBitmap, and its pixel layout decides which
 * drawing calls accept it. Cursor shapes are stored by id, and SelectCursor and SetPointer pass
 * the image and the position on. mutex_ guards the state and dirtyMutex_ the rectangles; the
 * listener is called with neither of them held.
 */
#include "app/frontend/screen/RemoteFrameBuffer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/frontend/screen/CodePage437.h"
#include "app/frontend/screen/DefaultCursor.h"
#include "app/frontend/screen/FrameBufferError.h"
#include "app/frontend/FrontendLog.h"
#include "app/frontend/screen/RCLayer.h"
#include "app/frontend/screen/ScreenPixelRows.h"
#include "app/frontend/screen/TextPalette.h"
#include "platform/graphics/ImageDecoder.h"
#include "remotecontrol/screen/ScreenLimits.h"

namespace korvi {
namespace {

using graphics::Rect;

Rect ToRect(const ScreenRect& r) { return Rect(r.Left, r.Top, double(r.Width()), double(r.Height())); }

// A rectangle's sides within what a desktop may have; anything else is not
// drawn from host bytes.
void RequireDrawableSize(const ScreenRect& rect, const char* what) {
  // Negative sides are refused here because the callers go on to use the sides as unsigned sizes.
  if (rect.Width() < 0 || rect.Height() < 0 || rect.Width() > screen_limits::kMaxDesktopSide ||
      rect.Height() > screen_limits::kMaxDesktopSide) {
    throw FrameBufferError(fmt::format("{0} of {1} x {2} pixels", what, rect.Width(), rect.Height()));
  }
}

}  // namespace

RemoteFrameBuffer::RemoteFrameBuffer(IFrameBufferOwner* owner, MainThreadPost postToMain)
    : owner_(owner), postToMain_(std::move(postToMain)), defaultCursor_(DefaultCursorShape(), false, 0) {}

PixelFormatCode RemoteFrameBuffer::GetPixelFormat(int32_t bytesPerPixel) {
  switch (bytesPerPixel) {
    case 2: return pixel_format::kApp16;
    // Three and four bytes share one format, so a 24-bit request is answered with the 32-bit one.
    case 3:
    case 4: return pixel_format::kApp32;
    default: throw InvalidArgumentError(fmt::format("no pixel format for {0} bytes per pixel", bytesPerPixel));
  }
}

std::shared_ptr<graphics::BitmapContext> RemoteFrameBuffer::Context() const {
  std::lock_guard lock(mutex_);
  return context_;
}

void RemoteFrameBuffer::SetLayer(RCLayer* layer) {
  std::lock_guard lock(mutex_);
  layer_ = layer;
}

void RemoteFrameBuffer::SetListener(IFrameBufferListener* listener) {
  std::lock_guard lock(mutex_);
  listener_ = listener;
}

void RemoteFrameBuffer::SetBackgroundColor(graphics::Color color) {
  std::lock_guard lock(mutex_);
  backgroundColor_ = color;
}

// The listener is called after the lock is released, so it takes its own lock without this one
// being held. With no listener the answer is (0, 0).
ScreenPosition RemoteFrameBuffer::GetPointerPosition() const {
  IFrameBufferListener* listener;
  {
    std::lock_guard lock(mutex_);
    listener = listener_;
  }
  return listener ? listener->GetPointerPosition() : ScreenPosition{0, 0};
}

std::vector<Rect> RemoteFrameBuffer::PendingDirtyRects() const {
  std::lock_guard lock(dirtyMutex_);
  return dirtyRects_;
}

int32_t RemoteFrameBuffer::CurrentCursorId() const {
  std::lock_guard lock(mutex_);
  return currentCursorId_;
}

bool RemoteFrameBuffer::Enabled() const {
  std::lock_guard lock(mutex_);
  return enabled_;
}

std::optional<CursorImage> RemoteFrameBuffer::CursorFor(int32_t cursorId) const {
  std::lock_guard lock(mutex_);
  const auto found = cursors_.find(cursorId);
  if (found == cursors_.end()) return std::nullopt;
  return found->second;
}

// Keeps the list bounded between flushes. Once it is full, the new rectangle and all waiting ones
// become their common bounds: (0, 0) to (10, 10) and (90, 90) to (100, 100) turn into one area of
// 100 x 100. That may redraw too much but loses no change.
void RemoteFrameBuffer::AddDirty(const Rect& rect) {
  CountChange();
  std::lock_guard lock(dirtyMutex_);
  if (dirtyRects_.size() >= kMaxPendingDirtyRects) {
    Rect bounds = rect;
    for (const Rect& r : dirtyRects_) bounds = graphics::Union(bounds, r);
    dirtyRects_.assign(1, bounds);
    return;
  }
  dirtyRects_.push_back(rect);
}

// Installs the bitmap first and then tells the listener, the layer and the owner in that order,
// all outside the lock. The listener gets the bitmap before the layer's frame takes its size;
// RCLayer allows for this by redrawing the union of both. The frame's origin is kept.
void RemoteFrameBuffer::ReplaceBitmap(std::shared_ptr<graphics::BitmapContext> bitmap) {
  IFrameBufferListener* listener;
  RCLayer* layer;
  {
    std::lock_guard lock(mutex_);
    context_ = bitmap;
    listener = listener_;
    layer = layer_;
  }
  CountChange();
  if (listener) listener->SetBitmapContext(bitmap);
  if (layer) {
    const Rect frame = layer->Frame();
    layer->SetFrame(Rect(frame.X, frame.Y, bitmap->Width(), bitmap->Height()));
  }
  if (owner_) {
    const int32_t width = bitmap->Width(), height = bitmap->Height();
    IFrameBufferOwner* owner = owner_;
    if (postToMain_) {
      // The posted call captures the owner and the size rather than this object, so it does not
      // need the frame buffer when it runs. It does need the owner to be there still.
      postToMain_([owner, width, height] { owner->FitZoom(width, height); });
    } else {
      owner->FitZoom(width, height);
    }
  }
}

// What Resize, SetupTextMode and SetMonitorLayout end with: the rectangles
// collected so far go to the listener.
void RemoteFrameBuffer::Complete() { Flush(); }

void RemoteFrameBuffer::Resize(int32_t width, int32_t height, int32_t) {
  // The graphics reader checks the host's size already; the bitmap is made
  // from the same limits whoever calls. An empty bitmap could show nothing
  // and no picture could be taken of it.
  if (width < 1 || height < 1 || width > screen_limits::kMaxDesktopSide || height > screen_limits::kMaxDesktopSide ||
      int64_t{width} * height * screen_limits::kScreenBytesPerPixel > screen_limits::kMaxDesktopBytes) {
    throw FrameBufferError(fmt::format("a desktop of {0} x {1} pixels", width, height));
  }
  std::shared_ptr<graphics::BitmapContext> bitmap;
  // Failures of the graphics layer are turned into FrameBufferError, so the caller meets one kind
  // of error for a refused size and for a bitmap that could not be made. The old bitmap stays in
  // place in both cases.
  try {
    bitmap = graphics::BitmapContext::Create(width, height, graphics::PixelLayout::kRgbaPremultiplied);
  } catch (const graphics::GraphicsError& e) {
    throw FrameBufferError(e.what());
  }
  ReplaceBitmap(std::move(bitmap));
  Complete();
}

// Paints the desktop in the background colour with a border round each monitor, and limits later
// drawing to the monitors. Does nothing before there is a bitmap. Colours and bitmap are read
// under one lock, and the painting happens outside it.
void RemoteFrameBuffer::SetMonitorLayout(const ScreenRect& desktop, const std::vector<ScreenRect>& monitors) {
  graphics::Color background, border;
  std::shared_ptr<graphics::BitmapContext> bitmap;
  {
    std::lock_guard lock(mutex_);
    bitmap = context_;
    background = backgroundColor_;
    border = monitorBorderColor_;
  }
  if (!bitmap) return;
  constexpr double kBorder = 4;
  // The whole desktop and the new frames are painted whatever the last
  // layout allowed.
  bitmap->ReplaceClip(std::vector<Rect>{bitmap->Bounds()});
  bitmap->Fill(ToRect(desktop), background);
  std::vector<Rect> inside;
  inside.reserve(monitors.size());
  for (const ScreenRect& monitor : monitors) {
    const Rect r = ToRect(monitor);
    inside.push_back(r);
    // Fills a block 4 pixels larger on every side, not just a frame: a monitor of 100 x 100 at
    // (200, 0) gives 108 x 108 at (196, -4). Its middle is painted over below.
    bitmap->Fill(Rect(r.X - kBorder, r.Y - kBorder, r.Width + 2 * kBorder, r.Height + 2 * kBorder), border);
  }
  // Each layout replaces the one before: narrowing the old restriction would
  // hide later updates on a monitor the old layout did not have.
  bitmap->ReplaceClip(inside);
  // With the clip now on the monitors, this clears their insides, including any border that a
  // neighbouring monitor's block laid over them. Only the border strips outside all the monitors
  // remain.
  bitmap->Fill(ToRect(desktop), background);
  bitmap->Flush();
  CountChange();
  Complete();
}

// Stores a shape under its id, replacing one already there. The listener is not told, so a new
// shape shows only with the next SelectCursor, even for the id already selected.
void RemoteFrameBuffer::SetCursorShape(int32_t cursorId, CursorShape shape, bool flag, int32_t kind) {
  if (shape.BitsPerPixel == 24 || shape.BitsPerPixel == 32) {
    // The host sends blue, green, red; the colour image wants red first.
    const std::size_t step = shape.BitsPerPixel / 8;
    // Colour starts after the mask rows, which must keep their bytes. Negative host numbers count
    // as 0 here, and CursorImage then refuses such a shape. The loop's condition leaves out an
    // incomplete last pixel.
    const std::size_t start = std::size_t(std::max<int32_t>(0, shape.Height)) *
                              std::size_t(std::max<int32_t>(0, shape.MaskStride));
    for (std::size_t i = start; i + step <= shape.Data.size(); i += step) {
      std::swap(shape.Data[i], shape.Data[i + 2]);
    }
  }
  // Converted before the lock is taken, so other threads do not wait for it.
  CursorImage image(std::move(shape), flag, kind);
  std::lock_guard lock(mutex_);
  if (!cursors_.contains(cursorId)) {
    if (cursors_.size() >= kMaxCursorImages) {
      // Drops the id that came first, passing over the selected one so that the cursor in use
      // keeps its image. This relies on kMaxCursorImages being at least 2, so that another id is
      // there to be found. Replacing a known id does not move it in the order.
      const auto oldest = std::find_if(cursorOrder_.begin(), cursorOrder_.end(),
                                       [this](int32_t id) { return id != currentCursorId_; });
      cursors_.erase(*oldest);
      cursorOrder_.erase(oldest);
    }
    cursorOrder_.push_back(cursorId);
  }
  cursors_.insert_or_assign(cursorId, std::move(image));
}

// Remembers the id even while its shape is unknown, the screen is disabled or no listener is set;
// Activate can then select it again through kKeepCurrentCursor. The image is copied under the
// lock, so the listener's call works on its own copy even if the stored shape is replaced
// meanwhile.
void RemoteFrameBuffer::SelectCursor(int32_t cursorId) {
  IFrameBufferListener* listener;
  CursorImage cursor;
  ScreenPosition pointer;
  CountChange();
  {
    std::lock_guard lock(mutex_);
    if (cursorId != kKeepCurrentCursor) currentCursorId_ = cursorId;
    const auto found = cursors_.find(currentCursorId_);
    if (found == cursors_.end() || !enabled_ || listener_ == nullptr) return;
    // A shape that CursorImage refused, or one without size, has an empty image and is shown as
    // the default arrow. An id with no shape at all has already returned above.
    cursor = found->second.Image().IsEmpty() ? defaultCursor_ : found->second;
    listener = listener_;
    pointer = pointer_;
  }
  // The flag is false here, so RCLayer places the cursor at the given position instead of holding
  // the user's pointer still.
  listener->UpdateCursor(false, cursor.Mask(), cursor.Image(), cursor.HotspotX(), cursor.HotspotY(), pointer);
}

void RemoteFrameBuffer::SetPointer(int32_t x, int32_t y, bool flag) {
  IFrameBufferListener* listener;
  ScreenPosition pointer;
  CountChange();
  {
    std::lock_guard lock(mutex_);
    // Stored before the checks below, so that a position arriving while the screen is disabled is
    // not lost: Activate sends it again.
    pointer_ = ScreenPosition{double(x), double(y)};
    if (!cursors_.contains(currentCursorId_) || !enabled_ || listener_ == nullptr) return;
    listener = listener_;
    pointer = pointer_;
  }
  listener->UpdateCursor(flag, {}, {}, -1, -1, pointer);
}

// Copies a block of the bitmap to another place on it. The pixels go through an image of their
// own, so source and destination may overlap.
void RemoteFrameBuffer::CopyRect(const ScreenPoint& source, const ScreenRect& destination) {
  const std::shared_ptr<graphics::BitmapContext> bitmap = Context();
  if (!bitmap) return;
  if (destination.Width() <= 0 || destination.Height() <= 0) return;
  // Only the part of the source that lies on the bitmap is copied, to the
  // same place within the destination; nothing is stretched or read outside.
  const Rect from(source.X, source.Y, double(destination.Width()), double(destination.Height()));
  const Rect inside = graphics::Intersect(from, bitmap->Bounds());
  if (!inside.IsEmpty()) {
    const graphics::Image part = bitmap->CopyImage(inside);
    // Shifts the target by as much as the source was cut. A source at X = -10 and a destination
    // 100 wide at X = 50 copy 90 columns, starting at 60.
    const Rect to(destination.Left + (inside.X - from.X), destination.Top + (inside.Y - from.Y), inside.Width,
                  inside.Height);
    bitmap->DrawImage(part, to, graphics::BlendMode::kCopy);
    bitmap->Flush();
  }
  // The whole destination is noted, even where the source gave no pixels for it.
  AddDirty(ToRect(destination));
}

// Draws an encoded image at the rectangle's top-left corner in the image's own size; the
// rectangle's width and height are not used. A failure is logged and goes no further, unlike in
// DrawRawPixels, which throws.
void RemoteFrameBuffer::DrawHostPixels(std::span<const uint8_t> bytes, const ScreenRect& rect) {
  const std::shared_ptr<graphics::BitmapContext> bitmap = Context();
  if (!bitmap) return;
  try {
    // An image larger than the whole desktop can show nothing more, so the
    // desktop's own size bounds what a host image may cost to decode.
    const graphics::ImageDecodeLimits limits{
        screen_limits::kMaxDesktopSide, screen_limits::kMaxDesktopSide,
        std::max<int64_t>(1, int64_t{bitmap->Width()} * bitmap->Height())};
    const graphics::Image image = graphics::DecodeImage(bytes, limits);
    const Rect target(rect.Left, rect.Top, image.Width(), image.Height());
    bitmap->DrawImage(image, target, graphics::BlendMode::kNormal);
    bitmap->Flush();
    AddDirty(target);
  } catch (const std::exception& e) {
    FrontendLog().Error(kFrontendModule, "host image of {0} bytes not drawn: {1}", bytes.size(), e.what());
  }
}

void RemoteFrameBuffer::DrawRawPixels(std::span<const uint8_t> pixels, const ScreenRect& rect,
                                      PixelFormatCode format) {
  const std::shared_ptr<graphics::BitmapContext> bitmap = Context();
  if (!bitmap) return;
  try {
    const bool swapped = (format & pixel_format::kByteOrderFlag) != 0;
    const int32_t writer = format & pixel_format::kWriterMask;
    // Only the byte-swapped 16-bit and 32-bit writers are taken, since the rows below are read in
    // one of those two ways.
    if (!swapped || (writer != pixel_format::kWriter32 && writer != pixel_format::kWriter16)) {
      throw FrameBufferError(fmt::format("pixel format 0x{0:08X} is not one the screen asked for", uint32_t(format)));
    }
    RequireDrawableSize(rect, "an update");
    const auto width = int32_t(rect.Width()), height = int32_t(rect.Height());
    const std::size_t count = std::size_t(width) * std::size_t(height);
    const std::size_t bytesPerPixel = writer == pixel_format::kWriter32 ? 4 : 2;
    // A 16-bit update of 10 x 4 needs 10 * 4 * 2 = 80 bytes. Fewer are refused before anything is
    // drawn, because the rows are read straight from the caller's memory; surplus bytes are
    // ignored.
    if (pixels.size() < count * bytesPerPixel) {
      throw FrameBufferError(fmt::format("{0} pixel bytes for an update of {1} x {2}", pixels.size(), width, height));
    }
    if (count == 0) return;
    // Converted row by row straight from the caller's bytes into the bitmap,
    // clipped as every drawing is: no image is made of them.
    const Rect target = ToRect(rect);
    const auto source =
        bytesPerPixel == 4 ? ScreenPixelRows::Source::kApp32 : ScreenPixelRows::Source::kApp16;
    std::vector<uint8_t> noBand;
    bitmap->WritePixels(target, [&](const graphics::BitmapContext::Pixels& bits) {
      ScreenPixelRows rows(bits, rect, source, noBand);
      rows.DrawFrom(pixels.data(), std::size_t(width) * bytesPerPixel);
    });
    // Noted only after the pixels are written, so a flush on another thread cannot report the area
    // before its new content is there.
    AddDirty(target);
  } catch (const FrameBufferError& e) {
    // This handler stands before the general one so that the error keeps its own text and type;
    // other exceptions become a FrameBufferError.
    FrontendLog().Error(kFrontendModule, "update not drawn: {0}", e.what());
    throw;
  } catch (const std::exception& e) {
    FrontendLog().Error(kFrontendModule, "update not drawn: {0}", e.what());
    throw FrameBufferError(e.what());
  }
}

// Lets the caller's decoder write straight into the bitmap. False means that nothing was done, as
// with no bitmap, a text-mode bitmap or a depth outside 2 to 4 bytes, and the decoder has not been
// called. A bad size or a failed decode throws instead.
bool RemoteFrameBuffer::DrawPixelsInPlace(const ScreenRect& rect, int32_t bytesPerPixel,
                                          const std::function<void(PixelRows&)>& decode) {
  const std::shared_ptr<graphics::BitmapContext> bitmap = Context();
  if (!bitmap || bitmap->Layout() != graphics::PixelLayout::kRgbaPremultiplied) return false;
  if (bytesPerPixel < 2 || bytesPerPixel > 4) return false;
  RequireDrawableSize(rect, "an update");
  const Rect target = ToRect(rect);
  // band_ is one buffer shared by all calls, so only one decode runs at a time. The lock is held
  // while decode runs; decode must not call this method again.
  std::lock_guard band(bandMutex_);
  try {
    bitmap->WritePixels(target, [&](const graphics::BitmapContext::Pixels& pixels) {
      // A failed decode leaves what it wrote: those pixels are opaque as
      // written, and a band not yet converted is dropped.
      ScreenPixelRows rows(pixels, rect, ScreenPixelRows::DecodeSource(bytesPerPixel), band_);
      decode(rows);
    });
  } catch (const std::exception& e) {
    // What was written before the failure is on the screen; the layer is told.
    AddDirty(target);
    FrontendLog().Error(kFrontendModule, "update not drawn whole: {0}", e.what());
    throw;
  }
  AddDirty(target);
  return true;
}

// Returns early while disabled or without a layer or listener, and the rectangles then stay queued
// for a later flush.
void RemoteFrameBuffer::Flush() {
  IFrameBufferListener* listener;
  {
    std::lock_guard lock(mutex_);
    if (!enabled_ || layer_ == nullptr || listener_ == nullptr) return;
    listener = listener_;
  }
  std::vector<Rect> rects;
  {
    std::lock_guard lock(dirtyMutex_);
    // The swap empties the list in one step, so rectangles added while the listener is at work go
    // into the next batch.
    rects.swap(dirtyRects_);
  }
  if (!rects.empty()) listener->InvalidateRects(rects);
}

// enabled_ has to be set first, because SelectCursor and SetPointer send nothing while it is
// false. The cursor image goes out before the position, so the position applies to the right
// hotspot.
void RemoteFrameBuffer::Activate() {
  ScreenPosition pointer;
  {
    std::lock_guard lock(mutex_);
    enabled_ = true;
    pointer = pointer_;
  }
  FrontendLog().Info(kFrontendModule, "screen activated");
  SelectCursor(kKeepCurrentCursor);
  // A position never set stays unset rather than becoming a far-away pixel.
  if (pointer == kUnsetPosition) return;
  // The flag is true, so an RCLayer that does not follow the host pointer leaves a cursor already
  // placed where it is.
  SetPointer(int32_t(pointer.X), int32_t(pointer.Y), true);
}

// Stops cursor and rectangle reports, while drawing into the bitmap goes on and its changes
// collect until a flush after Activate. A new bitmap is still passed to the listener. Clearing its
// cursor images is made up for by SelectCursor in Activate.
void RemoteFrameBuffer::Deactivate() {
  IFrameBufferListener* listener;
  {
    std::lock_guard lock(mutex_);
    enabled_ = false;
    listener = listener_;
  }
  FrontendLog().Info(kFrontendModule, "screen deactivated");
  if (listener) listener->ClearCursor();
}

// Measures the font, makes a bitmap for the whole character grid and keeps the measures for
// DrawTextCells. Everything that can fail comes before the fields are changed, so an error leaves
// the former mode as it was.
void RemoteFrameBuffer::SetupTextMode(int32_t rows, int32_t columns) {
  if (rows < 1 || columns < 1 || rows > screen_limits::kMaxTextRows || columns > screen_limits::kMaxTextColumns) {
    throw FrameBufferError(fmt::format("a text screen of {0} rows and {1} columns", rows, columns));
  }
  std::shared_ptr<graphics::BitmapContext> bitmap;
  std::shared_ptr<graphics::TextFont> font;
  int32_t width = 0, height = 0;
  double lineHeight = 0, cellWidth = 0;
  try {
    font = std::make_shared<graphics::TextFont>(kTextFontFamily, kTextFontSize);
    std::string sample;
    for (int32_t i = 0; i < columns; ++i) sample += kTextCellSample;
    const double lineWidth = font->MeasureWidth(sample);
    width = int32_t(std::floor(lineWidth + 0.5));
    // The cell width keeps its fraction, so rounding does not add up along a row: 80 columns
    // measuring 577.6 give a bitmap 578 wide and cells of 7.22.
    cellWidth = lineWidth / columns;
    const graphics::FontMetrics metrics = font->Metrics();
    lineHeight = metrics.Ascent + metrics.Descent + metrics.Leading;
    // Adds one pixel for each row, while DrawTextCells spaces its baselines by lineHeight alone.
    // For 25 rows of 14.4 the bitmap is 385 high and the last baseline lies at 360, which leaves
    // 25 pixels for what hangs below it.
    height = int32_t(std::floor((lineHeight + 1) * rows + 0.5));
    // This layout also marks the bitmap as a text screen: DrawTextCells requires it, and
    // DrawPixelsInPlace turns it down.
    bitmap = graphics::BitmapContext::Create(width, height, graphics::PixelLayout::kIgnoredFirstRgb);
  } catch (const graphics::GraphicsError& e) {
    throw FrameBufferError(e.what());
  }
  {
    std::lock_guard lock(mutex_);
    textRows_ = rows;
    textColumns_ = columns;
    textFont_ = font;
    textWidth_ = width;
    textHeight_ = height;
    lineHeight_ = lineHeight;
    cellWidth_ = cellWidth;
  }
  ReplaceBitmap(std::move(bitmap));
  Complete();
}

// Redraws the whole text screen from the cells, row after row. Without a text bitmap and its font
// it does nothing, so cells that arrive after a Resize to graphics are dropped.
void RemoteFrameBuffer::DrawTextCells(std::span<const TextCell> cells) {
  std::shared_ptr<graphics::BitmapContext> bitmap;
  std::shared_ptr<graphics::TextFont> font;
  int32_t rows, columns;
  double lineHeight, cellWidth;
  {
    std::lock_guard lock(mutex_);
    if (!context_ || !textFont_ || context_->Layout() != graphics::PixelLayout::kIgnoredFirstRgb) return;
    bitmap = context_;
    font = textFont_;
    rows = textRows_;
    columns = textColumns_;
    lineHeight = lineHeight_;
    cellWidth = cellWidth_;
  }
  const Rect full = bitmap->Bounds();
  // Rows that the cells do not cover, and the spare pixels at the bottom, stay black.
  bitmap->Fill(full, graphics::Color{0, 0, 0, 1});
  const graphics::FontMetrics metrics = font->Metrics();
  // Only whole rows the cells cover are drawn; a short array draws no more.
  const std::size_t available = cells.size() / std::size_t(columns);
  const int32_t drawnRows = int32_t(std::min<std::size_t>(std::size_t(rows), available));
  for (int32_t r = 0; r < drawnRows; ++r) {
    const double baseline = lineHeight * (r + 1);
    for (int32_t c = 0; c < columns; ++c) {
      const TextCell cell = cells[std::size_t(r) * std::size_t(columns) + std::size_t(c)];
      const double x = cellWidth * c;
      bitmap->Fill(Rect(x, baseline - metrics.Ascent, cellWidth, metrics.Ascent + metrics.Descent),
                   PaletteColor(cell.Attribute >> 4));
      const std::string text = CodePage437ToUtf8(cell.Character);
      // A character without text still gets its background.
      if (!text.empty()) bitmap->DrawText(*font, text, x, baseline, PaletteColor(cell.Attribute & 0x0F));
    }
  }
  bitmap->Flush();
  AddDirty(full);
}

}  // namespace korvi
