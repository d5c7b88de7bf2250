// The remote screen as GTK textures, one per square tile of the area the
// screen takes in the window at its zoom. A tile holds the screen painted
// as the drawing function paints it (ScreenPlacement's PaintPlaced: sharp
// when magnified, smoothed when shrunk, black where the host drew nothing),
// so the renderer only ever shows a texture 1:1 and needs no filter of its
// own. A changed rectangle makes only the tiles it touches stale, and a stale
// tile is painted again only when it is next drawn and in view: however many
// updates come between two frames, each frame paints the changed tiles once,
// and the toolkit keeps the others (their textures stay the same objects, so
// it neither uploads nor repaints them). Tiles out of view hold no pixels.
//
// GTK's own renderer (cairo's) would convert every texture it shows, every
// frame; for it a tile is kept as a cairo picture instead and drawn from a
// recording, as the drawing function's is. A recording refers to its picture
// without holding it, and cairo copies a picture let go of while a recording
// refers to it: a replaced picture is held for two more frames, after which
// the toolkit has let go of the recordings.
//
// Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "app/desktop/presenting/ScreenPlacement.h"
#include "platform/graphics/BitmapContext.h"

namespace korvi::gtk {

// The side of a tile in area pixels: a small update paints a few hundred KiB
// at most, and a 1920 x 1080 screen shown 1:1 is 40 textures.
constexpr int32_t kScreenTileSide = 256;

class ScreenTiles {
 public:
  ScreenTiles() = default;
  ScreenTiles(const ScreenTiles&) = delete;
  ScreenTiles& operator=(const ScreenTiles&) = delete;

  // The bitmap shown from now on (null: none) and the rectangles (host
  // pixels) that changed in it since the last call; a new bitmap makes
  // every tile stale.
  void Update(const std::shared_ptr<graphics::BitmapContext>& bitmap, std::span<const graphics::Rect> changed);
  // Lets go of every texture; tiles are painted again when next drawn.
  void Clear();

  // Appends the tiles that lie in `visible` (area pixels) to the snapshot,
  // the screen at `placement`, painting the stale ones first: as textures,
  // or as cairo pictures for the cairo renderer (`forCairo`). A placement or
  // a form other than the last one's makes every tile stale.
  void Snapshot(GtkSnapshot* snapshot, const ScreenPlacement& placement, const graphics::Rect& visible,
                bool forCairo);

 private:
  struct TextureRelease {
    void operator()(GdkTexture* texture) const { g_object_unref(texture); }
  };
  struct SurfaceRelease {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
  };
  using Picture = std::unique_ptr<cairo_surface_t, SurfaceRelease>;
  struct Tile {
    // One of the two, as the renderer takes it.
    std::unique_ptr<GdkTexture, TextureRelease> texture;
    Picture picture;
    bool stale = true;
  };
  // Lets go of the tile's pixels (a picture after two more frames).
  void Drop(Tile& tile);
  // Lays the tiles out for the bitmap at `placement`, all stale.
  void Layout(const ScreenPlacement& placement);
  // The tile's area pixels, within the screen's.
  graphics::Rect TileArea(int32_t column, int32_t row) const;
  // Paints the tile from the bitmap's surface into a new texture.
  void Paint(Tile& tile, const graphics::Rect& area, cairo_surface_t* surface);

  std::shared_ptr<graphics::BitmapContext> bitmap_;
  // What the tiles were laid out for; laidOut_ is false until then.
  bool laidOut_ = false;
  bool forCairo_ = false;
  ScreenPlacement placement_;
  std::shared_ptr<graphics::BitmapContext> laidOutBitmap_;
  // The screen's area at the placement, whole pixels.
  graphics::Rect screenArea_;
  int32_t columns_ = 0;
  int32_t rows_ = 0;
  std::vector<Tile> tiles_;
  // Pictures let go of in the last two frames and this one.
  std::vector<Picture> retired_[3];
  std::size_t frame_ = 0;
};

}  // namespace korvi::gtk
