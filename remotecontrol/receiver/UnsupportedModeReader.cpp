/*
 * Fails the receive run on its first read.
 */
#include "remotecontrol/receiver/UnsupportedModeReader.h"

#include "remotecontrol/receiver/ReceiverErrors.h"

namespace korvi {

// Throws without consuming any stream bytes.
int32_t UnsupportedModeReader::ReadMessage() { throw UnsupportedStreamModeError(); }

}  // namespace korvi
