/*
 * Serializes each announcement at call time and pairs its bytes with a label, so a caller can send
 * them one by one without knowing the record types.
 */
#include "testsupport/TestHostSession.h"

#include "protocol/wire/ChannelMessages.h"
#include "protocol/wire/MessageCodes.h"
#include "protocol/wire/ShortMessages.h"

namespace korvi::testing {

std::vector<HostAnnouncement> SessionReadyAnnouncements() {
  ShortRecord130 channelReady;
  channelReady.code = ShortRecord130::kFirstCode;
  channelReady.texts[0] = "channel ready";
  ShortRecord130 sessionReady;
  // Same record type as the first; only code and text differ.
  sessionReady.code = message_codes::kShortCodeRecord130Second;
  sessionReady.texts[0] = "session ready";
  return {
      {"channel ready", channelReady.ToBytes()},
      {"session ready", sessionReady.ToBytes()},
      {"service ready", ChannelRecord135::Make(true, true, {1, 2, 3, 4, 5, 6}).ToBytes()},
  };
}

}  // namespace korvi::testing
