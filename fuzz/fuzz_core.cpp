// Arbitrary peer bytes into a whole connection core over the in-memory
// transport, with a channel participant and a fake stream upgrader in place.
// Input layout: one flags byte, then blocks, each preceded by one byte whose
// value modulo 64, plus one, is its size; the blocks are written to the
// core's stream one by one, so frames arrive cut at random places.
// Flags: bit 0 mode 1 (else mode 0); bit 1 attach a connected transport
// (else start and send the opening); bit 2 end the session by Close from
// another thread while the bytes still arrive (else by the end of the stream).
// Anything the core does wrong is for the sanitizers to report; a session
// that does not end makes the run time out.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "foundation/core/KorviError.h"
#include "protocol/engine/ConnectionCore.h"
#include "testsupport/EventRecorder.h"
#include "testsupport/FakeChannelParticipant.h"
#include "testsupport/FakeStreamUpgrader.h"
#include "testsupport/MemoryDuplex.h"

namespace korvi {
namespace {

// Block sizes the input can ask for: small, so that frames are cut everywhere.
constexpr std::size_t kMaxBlock = 64;
// Far beyond any session this target plays; reaching it is a hang.
constexpr std::chrono::seconds kEndLimit{20};

constexpr uint8_t kModeOne = 1;
constexpr uint8_t kAttach = 2;
constexpr uint8_t kCloseFromAnotherThread = 4;

void Run(const uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const uint8_t flags = data[0];
  MemoryDuplex duplex = MakeMemoryDuplex();
  auto transport = std::make_shared<MemoryTransport>(duplex.local);
  // The "upgraded" stream is the same one, so the bytes after a handshake still arrive.
  auto installed = FakeStreamUpgrader::Install(
      std::make_shared<FakeStreamUpgrader>(FakeStreamUpgrader::Behaviour{duplex.local, nullptr, false, {}}));
  auto participant = std::make_shared<FakeChannelParticipant>(2);
  participant->SendOpenMessageOnOpen(true);

  std::unique_ptr<ConnectionCore> core = ConnectionCore::Create((flags & kModeOne) ? 1 : 0);
  EventRecorder<DisconnectedArgs> ended(core->Disconnected);
  core->SetSessionId(Guid{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}});
  core->SetSessionText("session");
  core->SetOpeningObject(std::vector<uint16_t>{32});
  core->RegisterChannelHandler(participant);
  core->RegisterChannel(participant);
  if (flags & kAttach) {
    core->AttachTransport(transport);
  } else {
    core->Start(transport, TransportKind::WebSocket, "host.example", 443, {});
  }

  std::jthread closer;
  if (flags & kCloseFromAnotherThread) closer = std::jthread([&core] { core->Close(0); });
  for (std::size_t p = 1; p < size;) {
    const std::size_t want = 1 + data[p++] % kMaxBlock;
    const std::size_t take = std::min(want, size - p);
    if (take == 0) break;
    try {
      duplex.remote->Write(std::span<const uint8_t>(data + p, take));
    } catch (const KorviError&) {
      break;  // the core has closed the connection
    }
    p += take;
  }
  duplex.remote->Close();
  if (!ended.WaitFor(1, kEndLimit)) std::abort();
  if (closer.joinable()) closer.join();
  core.reset();
}

}  // namespace
}  // namespace korvi

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  korvi::Run(data, size);
  return 0;
}
