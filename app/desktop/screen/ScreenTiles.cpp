#include "app/desktop/screen/ScreenTiles.h"

#include <algorithm>
#include <cmath>

namespace korvi::gtk {
namespace {

// A changed host pixel reaches this many area pixels beyond its own when the
// screen is smoothed (the filter reads each pixel's neighbours).
constexpr double kSmoothingReach = 2;

bool Finite(const graphics::Rect& r) {
  return std::isfinite(r.X) && std::isfinite(r.Y) && std::isfinite(r.Width) && std::isfinite(r.Height);
}

bool SamePlacement(const ScreenPlacement& a, const ScreenPlacement& b) {
  return a.zoom == b.zoom && a.x == b.x && a.y == b.y;
}

}  // namespace

void ScreenTiles::Update(const std::shared_ptr<graphics::BitmapContext>& bitmap,
                         std::span<const graphics::Rect> changed) {
  bitmap_ = bitmap;
  // A new bitmap is laid out afresh at the next snapshot.
  if (!laidOut_ || bitmap_ != laidOutBitmap_) return;
  const double zoom = placement_.zoom;
  for (const graphics::Rect& rect : changed) {
    if (!Finite(rect) || rect.IsEmpty()) continue;
    const double left = placement_.x + rect.X * zoom - kSmoothingReach;
    const double top = placement_.y + rect.Y * zoom - kSmoothingReach;
    const double right = placement_.x + rect.Right() * zoom + kSmoothingReach;
    const double bottom = placement_.y + rect.Bottom() * zoom + kSmoothingReach;
    const graphics::Rect area = graphics::Intersect(graphics::Rect(left, top, right - left, bottom - top), screenArea_);
    if (area.IsEmpty()) continue;
    const auto index = [&](double at, double origin, int32_t count) {
      return std::clamp(int32_t(std::floor((at - origin) / kScreenTileSide)), 0, count - 1);
    };
    const int32_t lastRow = index(area.Bottom() - 1, screenArea_.Y, rows_);
    const int32_t lastColumn = index(area.Right() - 1, screenArea_.X, columns_);
    for (int32_t row = index(area.Y, screenArea_.Y, rows_); row <= lastRow; ++row) {
      for (int32_t column = index(area.X, screenArea_.X, columns_); column <= lastColumn; ++column) {
        tiles_[std::size_t(row) * std::size_t(columns_) + std::size_t(column)].stale = true;
      }
    }
  }
}

void ScreenTiles::Drop(Tile& tile) {
  tile.texture.reset();
  if (tile.picture) retired_[frame_ % std::size(retired_)].push_back(std::move(tile.picture));
  tile.stale = true;
}

void ScreenTiles::Clear() {
  for (Tile& tile : tiles_) Drop(tile);
}

void ScreenTiles::Layout(const ScreenPlacement& placement) {
  Clear();
  tiles_.clear();
  placement_ = placement;
  laidOutBitmap_ = bitmap_;
  laidOut_ = true;
  const double width = ZoomedLength(bitmap_->Width(), placement.zoom);
  const double height = ZoomedLength(bitmap_->Height(), placement.zoom);
  screenArea_ = graphics::Rect(placement.x, placement.y, width, height);
  columns_ = int32_t(std::ceil(width / kScreenTileSide));
  rows_ = int32_t(std::ceil(height / kScreenTileSide));
  tiles_.resize(std::size_t(columns_) * std::size_t(rows_));
}

graphics::Rect ScreenTiles::TileArea(int32_t column, int32_t row) const {
  const graphics::Rect tile(screenArea_.X + double(column) * kScreenTileSide,
                            screenArea_.Y + double(row) * kScreenTileSide, kScreenTileSide, kScreenTileSide);
  return graphics::Intersect(tile, screenArea_);
}

void ScreenTiles::Paint(Tile& tile, const graphics::Rect& area, cairo_surface_t* surface) {
  Drop(tile);
  const int width = int(area.Width), height = int(area.Height);
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
  if (width <= 0 || height <= 0 || stride <= 0) return;
  if (forCairo_) {
    // Zeroed as it is made, as the texture's memory below.
    Picture picture(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    cairo_t* cr = cairo_create(picture.get());
    cairo_translate(cr, -area.X, -area.Y);
    PaintPlaced(cr, surface, placement_);
    cairo_destroy(cr);
    cairo_surface_flush(picture.get());
    if (cairo_surface_status(picture.get()) != CAIRO_STATUS_SUCCESS) return;
    tile.picture = std::move(picture);
    tile.stale = false;
    return;
  }
  const std::size_t bytes = std::size_t(stride) * std::size_t(height);
  // The texture takes the painted memory as it is: no copy after the paint.
  // Zeroed, so a pixel the screen's edge only partly covers lets the window
  // show through as the drawing function's would.
  auto* pixels = static_cast<unsigned char*>(g_malloc0(bytes));
  cairo_surface_t* target = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width, height, stride);
  cairo_t* cr = cairo_create(target);
  cairo_translate(cr, -area.X, -area.Y);
  PaintPlaced(cr, surface, placement_);
  cairo_destroy(cr);
  cairo_surface_finish(target);
  const bool painted = cairo_surface_status(target) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(target);
  GBytes* data = g_bytes_new_take(pixels, bytes);
  // Cairo's premultiplied native-endian words are GDK's default memory format.
  if (painted) tile.texture.reset(gdk_memory_texture_new(width, height, GDK_MEMORY_DEFAULT, data, std::size_t(stride)));
  g_bytes_unref(data);
  tile.stale = !painted;
}

void ScreenTiles::Snapshot(GtkSnapshot* snapshot, const ScreenPlacement& placement, const graphics::Rect& visible,
                           bool forCairo) {
  // The pictures let go of two frames ago are no longer in any recording.
  ++frame_;
  retired_[frame_ % std::size(retired_)].clear();
  if (!bitmap_) return;
  if (!laidOut_ || bitmap_ != laidOutBitmap_ || !SamePlacement(placement, placement_) || forCairo != forCairo_) {
    forCairo_ = forCairo;
    Layout(placement);
  }
  const graphics::Rect view = graphics::Intersect(visible, screenArea_);
  struct Shown {
    std::size_t index;
    graphics::Rect area;
  };
  std::vector<Shown> shown;
  bool stale = false;
  if (!view.IsEmpty()) {
    const auto index = [&](double at, double origin, int32_t count) {
      return std::clamp(int32_t(std::floor((at - origin) / kScreenTileSide)), 0, count - 1);
    };
    const int32_t lastRow = index(view.Bottom() - 1, screenArea_.Y, rows_);
    const int32_t lastColumn = index(view.Right() - 1, screenArea_.X, columns_);
    for (int32_t row = index(view.Y, screenArea_.Y, rows_); row <= lastRow; ++row) {
      for (int32_t column = index(view.X, screenArea_.X, columns_); column <= lastColumn; ++column) {
        const std::size_t i = std::size_t(row) * std::size_t(columns_) + std::size_t(column);
        shown.push_back(Shown{i, TileArea(column, row)});
        stale = stale || tiles_[i].stale;
      }
    }
  }
  // Tiles out of view let go of their textures: a magnified screen held
  // whole would take many times the bitmap's memory.
  std::vector<bool> inView(tiles_.size(), false);
  for (const Shown& s : shown) inView[s.index] = true;
  for (std::size_t i = 0; i < tiles_.size(); ++i) {
    if (!inView[i] && (tiles_[i].texture || tiles_[i].picture)) Drop(tiles_[i]);
  }
  if (stale) {
    // One look under the bitmap's lock for all of this frame's tiles.
    bitmap_->ReadSurface([&](cairo_surface_t* surface) {
      for (const Shown& s : shown) {
        if (tiles_[s.index].stale) Paint(tiles_[s.index], s.area, surface);
      }
    });
  }
  for (const Shown& s : shown) {
    const Tile& tile = tiles_[s.index];
    const graphene_rect_t bounds =
        GRAPHENE_RECT_INIT(float(s.area.X), float(s.area.Y), float(s.area.Width), float(s.area.Height));
    if (tile.texture) {
      gtk_snapshot_append_texture(snapshot, tile.texture.get(), &bounds);
    } else if (tile.picture) {
      cairo_t* cr = gtk_snapshot_append_cairo(snapshot, &bounds);
      cairo_set_source_surface(cr, tile.picture.get(), s.area.X, s.area.Y);
      cairo_paint(cr);
      cairo_destroy(cr);
    }
  }
}

}  // namespace korvi::gtk
