#include "foundation/records/CommonRecords.h"

#include "foundation/text/GuidText.h"

namespace korvi {

const Guid& CommonLibraryId() {
  // A function-local static: read once, whichever thread asks first.
  static const Guid id = ParseGuid(kCommonLibraryIdText);
  return id;
}

}  // namespace korvi
