#include "app/frontend/screen/ScreenPixelRows.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace korvi {
namespace {

// The bitmap's word for an opaque pixel: alpha 255 in the top byte over the
// host's red, green and blue.
constexpr uint32_t kOpaque = 0xFF000000u;

// Two-byte pixels as the app's 16-bit format stores them (5-6-5 red, green,
// blue, high byte first), widened to opaque words.
void Widen565(const uint8_t* in, uint8_t* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const uint32_t v = uint32_t(in[2 * i]) << 8 | in[2 * i + 1];
    const uint32_t r = (v >> 11) & 0x1F, g = (v >> 5) & 0x3F, b = v & 0x1F;
    const uint32_t word = kOpaque | (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
    std::memcpy(out + i * 4, &word, 4);
  }
}

// The app's 32-bit pixels (0, R, G, B in memory) as opaque words.
void OpaqueFromApp32(const uint8_t* in, uint8_t* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    uint32_t word;
    std::memcpy(&word, in + i * 4, 4);
    word = kOpaque | (__builtin_bswap32(word) & 0x00FFFFFFu);
    std::memcpy(out + i * 4, &word, 4);
  }
}

PixelFormatCode FormatOf(ScreenPixelRows::Source source) {
  switch (source) {
    case ScreenPixelRows::Source::kOpaque32: return pixel_format::kWriterOpaque32;
    case ScreenPixelRows::Source::kApp32: return pixel_format::kApp32;
    case ScreenPixelRows::Source::kApp16: return pixel_format::kApp16;
  }
  return pixel_format::kWriterOpaque32;
}

}  // namespace

ScreenPixelRows::ScreenPixelRows(const graphics::BitmapContext::Pixels& pixels, const ScreenRect& rect,
                                 Source source, std::vector<uint8_t>& band)
    : pixels_(pixels), rect_(rect), source_(source), format_(FormatOf(source)), band_(band) {
  for (const graphics::Rect& area : pixels.drawable) {
    drawable_.emplace_back(int32_t(std::ceil(area.X)), int32_t(std::ceil(area.Y)), int32_t(std::floor(area.Right())),
                           int32_t(std::floor(area.Bottom())));
  }
  // Straight into the bitmap only when one drawable rectangle holds it all;
  // the drawable area never reaches outside the bitmap.
  direct_ = source_ == Source::kOpaque32 && std::any_of(drawable_.begin(), drawable_.end(), [&](const ScreenRect& d) {
    return d.Left <= rect.Left && d.Top <= rect.Top && rect.Right <= d.Right && rect.Bottom <= d.Bottom;
  });
  if (!direct_) {
    const std::size_t pixelBytes = source_ == Source::kApp16 ? 2 : 4;
    bandStride_ = std::size_t(std::max<int64_t>(rect.Width(), 0)) * pixelBytes;
  }
}

uint8_t* ScreenPixelRows::BeginRows(int32_t top, int32_t count, std::size_t& stride) {
  if (direct_) {
    stride = pixels_.stride;
    return pixels_.data + std::size_t(rect_.Top + top) * pixels_.stride + std::size_t(rect_.Left) * 4;
  }
  const std::size_t need = bandStride_ * std::size_t(std::max(count, 0));
  if (band_.size() < need) band_.resize(need);
  stride = bandStride_;
  return band_.data();
}

void ScreenPixelRows::EndRows(int32_t top, int32_t count) {
  // Rows written straight into the bitmap are already its own.
  if (direct_) return;
  for (int32_t i = 0; i < count; ++i) ConvertRow(rect_.Top + top + i, band_.data() + std::size_t(i) * bandStride_);
}

void ScreenPixelRows::DrawFrom(const uint8_t* pixels, std::size_t stride) {
  for (int32_t i = 0; i < int32_t(rect_.Height()); ++i) ConvertRow(rect_.Top + i, pixels + std::size_t(i) * stride);
}

void ScreenPixelRows::ConvertRow(int32_t y, const uint8_t* in) {
  VisibleSpans(y, spans_);
  if (spans_.empty()) return;
  // Only rows with a visible span lie inside the bitmap.
  uint8_t* row = pixels_.data + std::size_t(y) * pixels_.stride;
  for (const Span& span : spans_) {
    const auto from = std::size_t(span.left - rect_.Left);
    const auto n = std::size_t(span.right - span.left);
    uint8_t* out = row + std::size_t(span.left) * 4;
    switch (source_) {
      case Source::kOpaque32: std::memcpy(out, in + from * 4, n * 4); break;
      case Source::kApp32: OpaqueFromApp32(in + from * 4, out, n); break;
      case Source::kApp16: Widen565(in + from * 2, out, n); break;
    }
  }
}

void ScreenPixelRows::VisibleSpans(int32_t y, std::vector<Span>& spans) const {
  spans.clear();
  for (const ScreenRect& d : drawable_) {
    if (y < d.Top || y >= d.Bottom) continue;
    const int32_t left = std::max(d.Left, rect_.Left);
    const int32_t right = std::min(d.Right, rect_.Right);
    if (left < right) spans.push_back(Span{left, right});
  }
  // Overlapping monitors would otherwise convert the same pixels twice, which
  // is harmless but wasted; sorted and merged they are converted once.
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.left < b.left; });
  std::size_t kept = 0;
  for (const Span& s : spans) {
    if (kept > 0 && s.left <= spans[kept - 1].right) {
      spans[kept - 1].right = std::max(spans[kept - 1].right, s.right);
    } else {
      spans[kept++] = s;
    }
  }
  spans.resize(kept);
}

}  // namespace korvi
