// A screen file in the two parts a host that repeats its updates needs: the
// preamble (the text phase, the desktop's size, monitors, cursors and
// pointer: whatever comes before the first update) and the update section
// (from the first update's start message to the end of the file). The file is
// walked message by message with the readers' own type tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace korvi {

struct ScreenFileSections {
  std::span<const uint8_t> preamble;
  std::span<const uint8_t> updates;
};

// Fails with FormatError when the stream holds no update, names a type no
// reader knows, or ends inside a message before its first update.
ScreenFileSections SplitScreenFile(std::span<const uint8_t> stream);

}  // namespace korvi
