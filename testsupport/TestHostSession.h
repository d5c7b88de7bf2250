// The messages with which the test host makes a remote client's session ready,
// in the order it sends them: the engine turns the first two into the
// connection's ready notices (channel ready, session ready) and the third
// into its byte set, which the client takes as the service being ready.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace korvi::testing {

struct HostAnnouncement {
  std::string_view what;
  std::vector<uint8_t> frame;
};

std::vector<HostAnnouncement> SessionReadyAnnouncements();

}  // namespace korvi::testing
