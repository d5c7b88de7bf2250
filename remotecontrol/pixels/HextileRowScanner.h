// Finds where whole tile rows of a Hextile rectangle end in bytes that arrive
// piece by piece, without decoding them, so that the rows already here can be
// drawn while the rest of the update is still on its way. Each byte is looked
// at once, however small the pieces: the scan goes on from where it stopped.
// What it reads is checked only as far as sizes go; the decoder checks the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace korvi {

class HextileRowScanner {
 public:
  // A width x height rectangle of host pixels of `hostBytesPerPixel` (2 to 4).
  HextileRowScanner(int32_t width, int32_t height, int32_t hostBytesPerPixel);

  struct Rows {
    std::size_t bytes = 0;  // from the start of the bytes not yet taken
    int32_t count = 0;      // tile rows
  };
  // The whole tile rows at the start of `pending`: the bytes not yet taken,
  // the same as the last call's with more bytes behind them.
  Rows WholeRows(std::span<const uint8_t> pending);
  // The rows the last WholeRows found were taken: `pending` starts after
  // them from now on.
  void Take();
  // Tile rows not yet taken.
  int32_t RowsLeft() const { return tileRows_ - taken_; }

 private:
  // The bytes of the tile at `at` in `pending`, or 0 when they are not all
  // there yet.
  std::size_t TileBytes(std::span<const uint8_t> pending, std::size_t at, int32_t tileWidth,
                        int32_t tileHeight) const;

  const int32_t width_;
  const int32_t height_;
  const std::size_t hostBytes_;
  const int32_t tileRows_;
  int32_t taken_ = 0;
  // Found so far, counted from the start of the pending bytes: whole rows,
  // then whole tiles of the row after them.
  Rows whole_;
  std::size_t scanned_ = 0;
  int32_t tilesScanned_ = 0;
};

}  // namespace korvi
