/*
 * Draws rectangles, images and text into a cairo image surface, and hands its pixels out as
 * copies, shared images or borrowed views. One cairo context holds the surface and the drawing
 * state, and mutex_ guards both. Fill and the image and text calls wrap their changes in save and
 * restore, so operators, sources and transforms do not leak into later calls. The clip set by
 * ClipToRects is the exception: it persists, limits later drawing and is passed to WritePixels as
 * a list of rectangles. Direct pixel access is preceded by a flush.
 */
#include "platform/graphics/BitmapContext.h"

#include <cairo.h>

#include <cmath>

#include "platform/graphics/TextFont.h"

namespace korvi::graphics {
namespace {

cairo_operator_t OperatorOf(BlendMode mode) {
  switch (mode) {
    case BlendMode::kCopy: return CAIRO_OPERATOR_SOURCE;
    case BlendMode::kNormal: return CAIRO_OPERATOR_OVER;
    case BlendMode::kDifference: return CAIRO_OPERATOR_DIFFERENCE;
  }
  return CAIRO_OPERATOR_OVER;
}

// The part of `rect` inside the bitmap; cairo's fixed-point coordinates are
// never handed a hostile far-away edge.
Rect Clipped(const Rect& rect, const Rect& bounds) {
  // NaN or infinite input becomes the empty rectangle, which callers skip or which draws nothing.
  // With 100 x 50 bounds, (-10, 5, 30, 10) becomes (0, 5, 20, 10).
  if (!std::isfinite(rect.X) || !std::isfinite(rect.Y) || !std::isfinite(rect.Width) ||
      !std::isfinite(rect.Height)) {
    return Rect();
  }
  return Intersect(rect, bounds);
}

}  // namespace

std::shared_ptr<BitmapContext> BitmapContext::Create(int32_t width, int32_t height, PixelLayout layout) {
  RequireBitmapSize(width, height);
  return std::shared_ptr<BitmapContext>(new BitmapContext(width, height, layout));
}

BitmapContext::BitmapContext(int32_t width, int32_t height, PixelLayout layout)
    : width_(width), height_(height), layout_(layout) {
  // Only kRgbaPremultiplied keeps an alpha channel; any other layout gets an opaque surface.
  const cairo_format_t format = layout == PixelLayout::kRgbaPremultiplied ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
  cairo_surface_t* surface = cairo_image_surface_create(format, width, height);
  // Cairo reports failure through an error surface rather than null, so the status has to be asked
  // for.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    throw GraphicsError("no memory for a bitmap of " + std::to_string(width) + " x " + std::to_string(height));
  }
  cr_ = cairo_create(surface);
  // The context holds its own reference, so this gives up only the creator's and the surface lives
  // on with cr_.
  cairo_surface_destroy(surface);
  if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) {
    // A throwing constructor never reaches the destructor, so cr_ is released by hand.
    cairo_destroy(cr_);
    throw GraphicsError("no drawing state for a bitmap");
  }
  // Screens are drawn in whole pixels: an edge between two cells never
  // blends their colours.
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
}

BitmapContext::~BitmapContext() { cairo_destroy(cr_); }

void BitmapContext::Fill(const Rect& rect, Color color) {
  const Rect area = Clipped(rect, Bounds());
  if (area.IsEmpty()) return;
  std::lock_guard lock(mutex_);
  cairo_save(cr_);
  // Replaces pixels instead of blending: a half-transparent colour overwrites what was there.
  cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr_, color.Red, color.Green, color.Blue, color.Alpha);
  cairo_rectangle(cr_, area.X, area.Y, area.Width, area.Height);
  cairo_fill(cr_);
  cairo_restore(cr_);
}

void BitmapContext::ClipToRects(std::span<const Rect> rects) {
  std::lock_guard lock(mutex_);
  // The path is not part of what cairo_restore brings back, so anything left by an earlier call is
  // dropped before it could join the clip.
  cairo_new_path(cr_);
  for (const Rect& rect : rects) {
    const Rect area = Clipped(rect, Bounds());
    if (!area.IsEmpty()) cairo_rectangle(cr_, area.X, area.Y, area.Width, area.Height);
  }
  // An empty list leaves nothing drawable, as an empty union should.
  cairo_clip(cr_);
}

void BitmapContext::ReplaceClip(std::span<const Rect> rects) {
  {
    // The lock ends with this block because ClipToRects takes mutex_ itself. The reset is needed
    // since cairo_clip can only narrow the present clip.
    std::lock_guard lock(mutex_);
    cairo_reset_clip(cr_);
  }
  ClipToRects(rects);
}

void BitmapContext::WritePixels(const Rect& changed, const std::function<void(const Pixels&)>& write) {
  std::lock_guard lock(mutex_);
  cairo_surface_t* target = cairo_get_target(cr_);
  cairo_surface_flush(target);
  std::vector<Rect> drawable;
  cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr_);
  if (clip->status == CAIRO_STATUS_SUCCESS) {
    for (int i = 0; i < clip->num_rectangles; ++i) {
      const cairo_rectangle_t& r = clip->rectangles[i];
      const Rect area = Clipped(Rect(r.x, r.y, r.width, r.height), Bounds());
      if (!area.IsEmpty()) drawable.push_back(area);
    }
  }
  // A clip that is no list of rectangles is never made here; were it, nothing
  // would be drawable rather than too much.
  cairo_rectangle_list_destroy(clip);

  // Marks the change however `write` ends, so cairo never keeps a stale copy.
  struct MarkDirty {
    cairo_surface_t* surface;
    Rect area;
    ~MarkDirty() {
      if (area.IsEmpty()) return;
      const int x = int(std::floor(area.X)), y = int(std::floor(area.Y));
      cairo_surface_mark_dirty_rectangle(surface, x, y, int(std::ceil(area.Right())) - x,
                                         int(std::ceil(area.Bottom())) - y);
    }
  } mark{target, Clipped(changed, Bounds())};
  // The pointer and the rectangles are borrowed for this call only, and other threads' drawing
  // waits until write returns.
  write(Pixels{cairo_image_surface_get_data(target), std::size_t(cairo_image_surface_get_stride(target)), width_,
               height_, drawable});
}

// Expects mutex_ held, a saved state to restore later and a non-zero image size. The clip is set
// before the transform, in bitmap pixels, while the scale uses the whole destination so that a
// partly hidden image keeps its place. A 10 x 20 image sent to (-20, 0, 40, 20) scales by 4 and 1,
// and its column 5 lands on x = 0.
void BitmapContext::Prepare(const Rect& destination, BlendMode mode, const Image& image) {
  const Rect area = Clipped(destination, Bounds());
  cairo_rectangle(cr_, area.X, area.Y, area.Width, area.Height);
  cairo_clip(cr_);
  cairo_set_operator(cr_, OperatorOf(mode));
  cairo_translate(cr_, destination.X, destination.Y);
  cairo_scale(cr_, destination.Width / image.Width(), destination.Height / image.Height());
}

void BitmapContext::DrawImage(const Image& image, const Rect& destination, BlendMode mode) {
  if (image.IsEmpty() || image.Width() == 0 || image.Height() == 0) return;
  if (Clipped(destination, Bounds()).IsEmpty()) return;
  std::lock_guard lock(mutex_);
  cairo_save(cr_);
  Prepare(destination, mode, image);
  cairo_set_source_surface(cr_, image.Surface(), 0, 0);
  // Nearest sampling keeps scaled pixels sharp instead of mixing neighbours.
  cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_NEAREST);
  cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_NONE);
  // Copy replaces only what the image covers, never the rest of the clip.
  cairo_rectangle(cr_, 0, 0, image.Width(), image.Height());
  cairo_fill(cr_);
  cairo_restore(cr_);
}

void BitmapContext::DrawImageMasked(const Image& image, const ImageMask& mask, const Rect& destination,
                                    BlendMode mode) {
  if (image.IsEmpty() || mask.IsEmpty() || image.Width() == 0 || image.Height() == 0) return;
  if (mask.Width() == 0 || mask.Height() == 0) return;
  if (Clipped(destination, Bounds()).IsEmpty()) return;
  std::lock_guard lock(mutex_);
  cairo_save(cr_);
  Prepare(destination, mode, image);
  // Cairo ties the source to the transform in force here, so the later scale for the mask leaves
  // the image alone; setting it after that scale would resize the image too.
  cairo_set_source_surface(cr_, image.Surface(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_NEAREST);
  // The mask covers the same destination as the image.
  cairo_scale(cr_, double(image.Width()) / mask.Width(), double(image.Height()) / mask.Height());
  // One unit is now one mask pixel: an image 10 wide with a mask 20 wide scales by 0.5.
  cairo_pattern_t* maskPattern = cairo_pattern_create_for_surface(mask.AlphaSurface());
  cairo_pattern_set_filter(maskPattern, CAIRO_FILTER_NEAREST);
  cairo_mask(cr_, maskPattern);
  cairo_pattern_destroy(maskPattern);
  cairo_restore(cr_);
}

void BitmapContext::DrawText(const TextFont& font, std::string_view utf8, double x, double baseline,
                             Color color) {
  // cairo_show_text needs a terminated string, which a string_view does not promise.
  std::string text(utf8);
  std::lock_guard lock(mutex_);
  cairo_save(cr_);
  cairo_rectangle(cr_, 0, 0, width_, height_);
  cairo_clip(cr_);
  font.Apply(cr_);
  cairo_set_source_rgba(cr_, color.Red, color.Green, color.Blue, color.Alpha);
  cairo_move_to(cr_, x, baseline);
  cairo_show_text(cr_, text.c_str());
  cairo_restore(cr_);
}

void BitmapContext::Flush() {
  std::lock_guard lock(mutex_);
  cairo_surface_flush(cairo_get_target(cr_));
}

Image BitmapContext::CopyImage(const Rect& region) const {
  std::lock_guard lock(mutex_);
  cairo_surface_t* target = cairo_get_target(cr_);
  cairo_surface_flush(target);
  // A borrowed view of the bitmap, cropped into a copy before the lock is let go.
  Image view = Image::Adopt(cairo_surface_reference(target));
  return view.Crop(region);
}

Image BitmapContext::TakeImage(std::shared_ptr<BitmapContext> context) {
  // Sole ownership means nobody can draw here later, so the image may share the pixels without a
  // copy. Callers have to move their pointer in; keeping one raises the count to 2 and leads to a
  // copy. The context must not be null.
  if (context.use_count() != 1) return context->CopyImage();
  std::lock_guard lock(context->mutex_);
  cairo_surface_t* target = cairo_get_target(context->cr_);
  cairo_surface_flush(target);
  return Image::Adopt(cairo_surface_reference(target));
}

void BitmapContext::ReadSurface(const std::function<void(cairo_surface_t*)>& read) const {
  std::lock_guard lock(mutex_);
  cairo_surface_t* target = cairo_get_target(cr_);
  cairo_surface_flush(target);
  // The surface is lent under the lock; reading it after the callback returns could race with
  // drawing.
  read(target);
}

Rgba BitmapContext::PixelAt(int32_t x, int32_t y) const {
  std::lock_guard lock(mutex_);
  cairo_surface_t* target = cairo_get_target(cr_);
  cairo_surface_flush(target);
  // Wraps the surface by reference, so no bitmap is copied for one pixel.
  return Image::Adopt(cairo_surface_reference(target)).PixelAt(x, y);
}

}  // namespace korvi::graphics
