// Endpoint texts from requests and listeners: Parse must take any bytes, and
// an address it gives must come back the same from its own text form.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "client/sessions/EndpointAddress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const korvi::EndpointAddress address = korvi::EndpointAddress::Parse(text);
  if (address.Port() < 0 || address.Port() > 65535) std::abort();
  if (address.Host().find('|') == std::string_view::npos && address.Port() != 0 &&
      !(korvi::EndpointAddress::Parse(address.ToString()) == address))
    std::abort();
  return 0;
}
