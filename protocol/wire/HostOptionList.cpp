/*
 * Turns host-option entries into list bytes and back. Writing appends one entry and adds no end
 * mark; reading walks the bytes entry by entry and logs each step at debug level.
 */
#include "protocol/wire/HostOptionList.h"

#include <algorithm>

#include "foundation/clienterrors/ClientException.h"
#include "foundation/clienterrors/NetClientLog.h"
#include "foundation/logging/LogModules.h"
#include "protocol/wire/ByteReader.h"

namespace korvi {

void HostOptionEntry::WriteTo(std::vector<uint8_t>& out) const {
  out.push_back(static_cast<uint8_t>(id));
  out.push_back(static_cast<uint8_t>(id >> 8));
  out.push_back(static_cast<uint8_t>(value.size() & 0xFF));
  out.insert(out.end(), value.begin(), value.end());
}

std::vector<HostOptionEntry> ReadHostOptionList(std::span<const uint8_t> list) {
  const auto& log = NetClientLog();
  log.Debug(log_module::kClient, "host-option list of {0} bytes", list.size());
  std::vector<HostOptionEntry> entries;
  ByteReader in(list);
  while (in.Remaining() > 0) {
    const uint16_t id = in.U16();
    log.Debug(log_module::kClient, "host option {0}", id);
    // A zero id ends the list before any length byte is read, and whatever follows it is ignored.
    if (id == 0) break;
    const uint8_t length = in.U8();
    log.Debug(log_module::kClient, "host option value of {0} bytes", length);
    // A length of 10 with 4 bytes left gives a 4-byte value, after which the loop ends.
    const auto value = in.Bytes(std::min<std::size_t>(length, in.Remaining()));
    log.Debug(log_module::kClient, "host option value read, {0} bytes", value.size());
    entries.push_back({id, std::vector<uint8_t>(value.begin(), value.end())});
  }
  return entries;
}

}  // namespace korvi
