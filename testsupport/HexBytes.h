// Byte strings for tests written the way wire examples are: "F9 08 03 02".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace korvi {

// Pairs of hexadecimal digits, separated by any white space; anything else
// aborts the test run (a typo in a test table must not pass silently).
std::vector<uint8_t> HexBytes(std::string_view text);

// The bytes followed by `count` zero bytes.
std::vector<uint8_t> WithZeros(std::vector<uint8_t> bytes, std::size_t count);

// `size` bytes counting up from `first` (wrapping at 256), so a lost, doubled
// or reordered byte shows.
std::vector<uint8_t> CountingBytes(std::size_t size, uint8_t first = 0);

}  // namespace korvi
