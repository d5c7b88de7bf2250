/*
 * Keeps the cell grid as one vector, row after row, so a cell's index is row * columns + column.
 * Writes go through WriteCells, which clips to the grid, while reading a row outside it throws.
 * Changes stay in the grid until Push hands it to the screen.
 */
#include "remotecontrol/readers/TextScreen.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "foundation/core/KorviError.h"
#include "remotecontrol/RcModuleLog.h"
#include "remotecontrol/screen/ScreenLimits.h"

namespace korvi {

TextScreen::TextScreen(IRemoteScreen& screen, int32_t mode, int32_t columns, int32_t rows)
    : screen_(screen), mode_(mode), columns_(columns), rows_(rows) {
  if (columns < 1 || columns > screen_limits::kMaxTextColumns || rows < 1 || rows > screen_limits::kMaxTextRows) {
    throw InvalidArgumentError(fmt::format("a text screen of {0} columns and {1} rows", columns, rows));
  }
  cells_.resize(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
  // The order is the reverse of the constructor's, and both are int32_t, so a swap would compile.
  screen_.SetupTextMode(rows, columns);
}

void TextScreen::WriteCells(int32_t row, std::span<const uint8_t> data, int32_t column, int32_t count) {
  // The unsigned casts catch negatives with the same comparison: -1 becomes 4294967295, which is
  // past the last row or column.
  if (data.empty() || static_cast<uint32_t>(row) >= static_cast<uint32_t>(rows_) ||
      static_cast<uint32_t>(column) >= static_cast<uint32_t>(columns_) || count <= 0) {
    return;
  }
  // Halving the byte count drops an odd last byte: 5 bytes give 2 cells.
  const auto limit = std::min<std::size_t>(static_cast<std::size_t>(columns_ - column), data.size() / 2);
  const std::size_t n = std::min(static_cast<std::size_t>(count), limit);
  TextCell* first = cells_.data() + static_cast<std::size_t>(row) * columns_ + column;
  for (std::size_t k = 0; k < n; ++k) first[k] = TextCell{data[2 * k], data[2 * k + 1]};
}

void TextScreen::WriteText(int32_t row, int32_t column, uint8_t attribute, std::u16string_view text) {
  const std::size_t n = std::min<std::size_t>(text.size(), screen_limits::kMaxTextWriteCharacters);
  std::array<uint8_t, 2 * screen_limits::kMaxTextWriteCharacters> pairs{};
  for (std::size_t i = 0; i < n; ++i) {
    // Keeps the low byte without any code page conversion: U+20AC becomes 0xAC.
    pairs[2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
    pairs[2 * i + 1] = attribute;
  }
  // The whole buffer is passed; the count n keeps its unused zero pairs off the screen.
  WriteCells(row, pairs, column, static_cast<int32_t>(n));
}

std::vector<uint8_t> TextScreen::GetRow(int32_t row) const { return RowAt(row); }

std::vector<uint8_t> TextScreen::RowAt(int64_t row) const {
  if (row < 0 || row >= rows_) {
    throw InvalidArgumentError(fmt::format("row {0} is outside a screen of {1} rows", row, rows_));
  }
  std::vector<uint8_t> pairs(static_cast<std::size_t>(columns_) * 2);
  const TextCell* first = cells_.data() + static_cast<std::size_t>(row) * columns_;
  for (int32_t k = 0; k < columns_; ++k) {
    pairs[2 * k] = first[k].Character;
    pairs[2 * k + 1] = first[k].Attribute;
  }
  return pairs;
}

// RowAt returns a copy that lives until WriteCells is done, and it throws before anything is
// written.
void TextScreen::CopyRowFromBelow(int32_t row) { WriteCells(row, RowAt(int64_t{row} + 1), 0, columns_); }

void TextScreen::CopyRowFromAbove(int32_t row) { WriteCells(row, RowAt(int64_t{row} - 1), 0, columns_); }

void TextScreen::Push() {
  // The cells can hold what the user types on the host, so only the size is logged.
  RcModuleLog().Debug(log_module::kRemoteInput, "text screen pushed: {0} columns, {1} rows", columns_, rows_);
  screen_.DrawTextCells(cells_);
  screen_.Flush();
  screen_.Activate();
}

}  // namespace korvi
