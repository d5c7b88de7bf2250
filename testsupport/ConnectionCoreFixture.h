// A connection core over an in-memory transport, with the fake peer on the
// other end and recorders on the end and failure reports.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "protocol/engine/ConnectionCore.h"
#include "protocol/wire/ShortMessages.h"
#include "testsupport/EventRecorder.h"
#include "testsupport/FakePeer.h"
#include "testsupport/MemoryDuplex.h"

namespace korvi {

// 04030201-0605-0807-090A-0B0C0D0E0F10: its little-endian layout is the bytes 1 to 16 in order.
inline Guid SequentialGuid() { return Guid{0x04030201, 0x0605, 0x0807, {9, 10, 11, 12, 13, 14, 15, 16}}; }

class ConnectionCoreTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeCore(0); }

  void TearDown() override {
    // The core first: destroying it joins its worker, so no raise can reach
    // a recorder that is already gone.
    core_.reset();
    ended_.reset();
    failed_.reset();
  }

  void MakeCore(uint8_t mode, const ConnectionOptions& options = {}) {
    core_.reset();
    core_ = ConnectionCore::Create(mode, options);
    ended_ = std::make_unique<EventRecorder<DisconnectedArgs>>(core_->Disconnected);
    failed_ = std::make_unique<EventRecorder<ConnectionFailedArgs>>(core_->ConnectionFailed);
    core_->SetSessionId(SequentialGuid());
    core_->SetSessionText("session");
    core_->SetOpeningObject(std::vector<uint16_t>{32});
  }

  void StartCore() { core_->Start(transport_, TransportKind::WebSocket, "host.example", 443, {}); }

  // The full opening with neither leading nor trailing text: four frames.
  std::vector<std::vector<uint8_t>> ReadOpening(std::size_t frames = 4) {
    std::vector<std::vector<uint8_t>> result;
    for (std::size_t i = 0; i < frames; ++i) result.push_back(peer_.NextFrame());
    return result;
  }

  int32_t EndCode() {
    EXPECT_TRUE(ended_->WaitFor(1));
    const auto raised = ended_->Raised();
    return raised.empty() ? -1 : raised.front().code;
  }

  MemoryDuplex duplex_ = MakeMemoryDuplex();
  std::shared_ptr<MemoryTransport> transport_ = std::make_shared<MemoryTransport>(duplex_.local);
  FakePeer peer_{duplex_.remote};
  std::unique_ptr<ConnectionCore> core_;
  std::unique_ptr<EventRecorder<DisconnectedArgs>> ended_;
  std::unique_ptr<EventRecorder<ConnectionFailedArgs>> failed_;
};

}  // namespace korvi
