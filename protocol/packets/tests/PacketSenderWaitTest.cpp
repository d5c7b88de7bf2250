// A write that never returns must not block the sender's other callers for
// ever: they give up past the limit (and the stuck handler is told), or when
// the sender is closed.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "foundation/core/KorviError.h"
#include "protocol/packets/PacketSender.h"

namespace korvi {
namespace {

using namespace std::chrono_literals;

// A stream whose first write blocks until the test lets it go.
class StuckStream final : public Stream {
 public:
  std::size_t Read(std::span<uint8_t>, std::stop_token) override { return 0; }
  void Write(std::span<const uint8_t>, std::stop_token) override {
    std::unique_lock lock(mutex_);
    ++writes_;
    changed_.notify_all();
    if (writes_ == 1) changed_.wait(lock, [&] { return released_; });
  }
  void Close() override {}

  bool WaitForStuckWriter() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return writes_ >= 1; });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  int Writes() {
    std::lock_guard lock(mutex_);
    return writes_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int writes_ = 0;
  bool released_ = false;
};

class PacketSenderWaitTest : public ::testing::Test {
 protected:
  // Starts the send that gets stuck inside its write.
  void StartStuckSend() {
    stuck_ = std::async(std::launch::async, [this] { sender_.SendCode13(); });
    ASSERT_TRUE(stream_->WaitForStuckWriter());
  }
  void TearDown() override {
    stream_->Release();
    if (stuck_.valid()) stuck_.get();
  }

  std::shared_ptr<StuckStream> stream_ = std::make_shared<StuckStream>();
  std::promise<std::exception_ptr> told_;
  PacketSender sender_{stream_, false, false, nullptr,
                       SendWaits{50ms, [this](std::exception_ptr error) { told_.set_value(error); }}};
  std::future<void> stuck_;
};

TEST_F(PacketSenderWaitTest, AMessageBehindAStuckWriteIsDroppedAndTheStallReported) {
  StartStuckSend();
  sender_.SendCode20();  // returns once it gave up waiting
  auto told = told_.get_future();
  ASSERT_EQ(told.wait_for(10s), std::future_status::ready);
  EXPECT_THROW(std::rethrow_exception(told.get()), TimeoutError);

  sender_.SendCode78();  // the stream is stuck for good: no more waiting, nothing written
  EXPECT_EQ(stream_->Writes(), 1);
}

TEST_F(PacketSenderWaitTest, ChunksAndCheckedSendsThrowWhenTheyGiveUp) {
  StartStuckSend();
  const std::array<uint8_t, 3> payload{1, 2, 3};
  EXPECT_THROW(sender_.WriteChunk(payload), TimeoutError);
  EXPECT_EQ(stream_->Writes(), 1);
}

TEST(PacketSenderCloseTest, CloseLetsWaitingSendersGoWithoutWriting) {
  auto stream = std::make_shared<StuckStream>();
  PacketSender sender(stream, false, false);  // the default limit is far away
  auto stuck = std::async(std::launch::async, [&] { sender.SendCode13(); });
  ASSERT_TRUE(stream->WaitForStuckWriter());
  auto waiting = std::async(std::launch::async, [&] { sender.SendCode20(); });
  sender.Close();
  EXPECT_EQ(waiting.wait_for(10s), std::future_status::ready);
  stream->Release();
  stuck.get();
  sender.SendCode78();
  EXPECT_EQ(stream->Writes(), 1) << "nothing is written after Close";
}

}  // namespace
}  // namespace korvi
