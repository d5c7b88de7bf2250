// A plain record of an item and two numbers that go with it.
#pragma once

#include <cstdint>

#include "client/events/Reference.h"

namespace korvi {

struct ItemEntry {
  ItemEntry(Reference item, int32_t first, int32_t second) : Item(std::move(item)), First(first), Second(second) {}
  Reference Item;
  int32_t First = 0;
  int32_t Second = 0;
};

}  // namespace korvi
