/*
 * Finds rows of the header's tables by linear search; callers must test for the null or empty
 * answer.
 */
#include "remotecontrol/readers/HostStreamTypes.h"

namespace korvi {

const GraphicsTypeEntry* FindGraphicsType(uint8_t type) {
  for (const auto& entry : kGraphicsTypes) {
    // The loop variable is a reference, so this points into the static table.
    if (entry.type == type) return &entry;
  }
  return nullptr;
}

const TextTypeEntry* FindTextType(uint8_t type) {
  for (const auto& entry : kTextTypes) {
    if (entry.type == type) return &entry;
  }
  return nullptr;
}

std::optional<int32_t> TextStatusMode(uint8_t status) {
  for (const auto& entry : kTextStatuses) {
    if (entry.status == status) return entry.nextMode;
  }
  return std::nullopt;
}

}  // namespace korvi
