// The character screen of text mode: columns x rows two-byte cells
// (character, attribute), row after row, changed message by message and
// pushed to the screen on request. Writes never reach outside the grid.
//
// Used only on the host receiver's task; the screen receives the live cells.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "remotecontrol/screen/IRemoteScreen.h"

namespace korvi {

class TextScreen {
 public:
  // Columns and rows of 1 to 160 each, else InvalidArgumentError. Tells the
  // screen the new text mode (rows first).
  TextScreen(IRemoteScreen& screen, int32_t mode, int32_t columns, int32_t rows);

  int32_t Columns() const { return columns_; }
  int32_t Rows() const { return rows_; }
  int32_t Mode() const { return mode_; }
  std::span<const TextCell> Cells() const { return cells_; }

  // Cells from (character, attribute) byte pairs, from `column` on in `row`;
  // at most `count`, never past the row's end or the data's last whole pair.
  // A row or column outside the screen writes nothing.
  void WriteCells(int32_t row, std::span<const uint8_t> data, int32_t column, int32_t count);
  // At most 80 characters, each as its low 8 bits, with one attribute.
  void WriteText(int32_t row, int32_t column, uint8_t attribute, std::u16string_view text);
  // A copy of the row as byte pairs; a row outside the screen fails with
  // InvalidArgumentError.
  std::vector<uint8_t> GetRow(int32_t row) const;
  void CopyRowFromBelow(int32_t row);
  void CopyRowFromAbove(int32_t row);
  // Hands the cells to the screen, then Flush and Activate.
  void Push();

 private:
  // GetRow for neighbours of any row, without overflow at the edges.
  std::vector<uint8_t> RowAt(int64_t row) const;

  IRemoteScreen& screen_;
  const int32_t mode_;
  const int32_t columns_;
  const int32_t rows_;
  std::vector<TextCell> cells_;
};

}  // namespace korvi
