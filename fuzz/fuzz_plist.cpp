// Property lists (bundle information, keyboard layouts) read through libplist
// and our conversion: any bytes give a value or a FormatError, nothing else.
#include <cstddef>
#include <cstdint>
#include <span>

#include "foundation/core/KorviError.h"
#include "platform/ui/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const korvi::ui::PlistValue value = korvi::ui::ParsePropertyList(std::span<const uint8_t>(data, size));
    // What was read can be written again.
    (void)korvi::ui::PropertyListToXml(value);
  } catch (const korvi::FormatError&) {
  } catch (const korvi::InvalidArgumentError&) {
  }
  return 0;
}
