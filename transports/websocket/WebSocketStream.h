// The client side of a WebSocket connection over a connected byte stream (TCP,
// TLS, or either through an HTTP relay): the upgrade handshake, then an
// ordinary byte stream whose writes leave as masked binary frames and whose
// reads return the payload of the server's binary frames.
//
// Threads: one reader and one writer may work at once; reads come from one
// receive loop. Writes, flushes and the close frame take the stream's write
// lock, so a close from another thread (the transport's disconnect) never
// meets a flush half-way; a close that cannot have the lock within
// kCloseWaitForWriter (a write stuck on a peer that reads nothing) sends no
// close frame, and the connection is then ended under the writer. The flags
// are atomics written by one path and read by both.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>

#include "foundation/core/Stream.h"
#include "foundation/logging/OwnerLogger.h"
#include "transports/buffer/ByteBuffer.h"
#include "transports/websocket/HttpHead.h"

namespace korvi {

struct WebSocketFraming {
  static constexpr int32_t kSendBufferBytes = 16384;
  // 2 fixed bytes, 8 length bytes, 4 key bytes: the largest frame header.
  static constexpr int32_t kMaxHeaderBytes = 14;
  // A frame is built in place behind header room, so this is the most payload one frame carries.
  static constexpr int32_t kMaxFramePayload = kSendBufferBytes - kMaxHeaderBytes;
  // Above this a 64-bit length is refused: a payload count must fit an int32.
  static constexpr uint64_t kMaxIncomingPayload = 0x7FFFFFFF;
  static constexpr int32_t kSkipChunkBytes = 16384;
};

// The fixed texts of the upgrade request. Request paths by mode: the connector
// always uses mode 1; any other mode gets the last one.
struct WebSocketRequestTexts {
  static constexpr const char* kResourcePaths[3] = {"/ws", "/gateway/ws", "/"};
  // The absolute form through a plain HTTP relay names the server by its HTTP scheme.
  static constexpr const char* kSecurePrefix = "https://";
  static constexpr const char* kPlainPrefix = "http://";
  // The fourth value of the request: who is asking.
  static constexpr const char* kUserAgent = "Korvi";
  static constexpr const char* kAcceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
};

// HTTP statuses of the upgrade answer that carry their own result codes.
struct WebSocketUpgradeStatuses {
  static constexpr const char* kSwitching = "101";
  static constexpr const char* kRefused = "403";      // 0xC004C06A
  static constexpr const char* kUnavailable = "503";  // 0xC004C06B
};

class WebSocketStream : public Stream {
 public:
  WebSocketStream(std::string host, int32_t port, int32_t mode, bool secure, bool viaHttpRelay, bool tunneled,
                  std::shared_ptr<Stream> inner);

  // Sends the upgrade request and checks the answer; must succeed before any read or write.
  void Handshake(std::stop_token stop = {});

  std::size_t Read(std::span<uint8_t> buffer, std::stop_token stop = {}) override;
  void Write(std::span<const uint8_t> data, std::stop_token stop = {}) override;
  void Flush() override;
  // Sends what was written and not yet flushed, then our close frame, once.
  // Throws when that fails; the inner stream stays open for its owner.
  void Close() override;
  int32_t ReadTimeout() const override { return inner_->ReadTimeout(); }
  void SetReadTimeout(int32_t milliseconds) override { inner_->SetReadTimeout(milliseconds); }

  bool FlushEveryWrite() const { return flush_every_write_; }
  void SetFlushEveryWrite(bool value) { flush_every_write_ = value; }
  bool HandshakeDone() const { return handshake_done_; }
  bool Faulted() const { return faulted_; }
  bool CloseReceived() const { return close_received_; }
  bool CloseSent() const { return close_sent_; }
  // Released once when the server's close frame arrives.
  std::binary_semaphore& CloseSignal() { return close_signal_; }
  const std::shared_ptr<Stream>& Inner() const { return inner_; }
  // For owners that carry an upgraded connection on (and the frame fuzzer).
  void SetHandshakeDone(bool value) { handshake_done_ = value; }

  std::string HostHeaderValue() const;
  std::string ResourcePath() const;
  std::string BuildAbsoluteUrl() const;
  std::string RequestText(const std::string& key) const;

  static std::string GetFirstHeaderValue(std::string_view name, const HttpHeaderCollection& headers);
  static std::string ExpectedAccept(const std::string& key);
  static int32_t FrameHeaderLength(int64_t payload);
  // Writes the header of a masked binary frame in front of the buffer's data; returns its length.
  static int32_t EncodeFrameHeader(ByteBuffer& buffer, std::span<const uint8_t, 4> key);

 // How long a close waits for a write or flush in progress before it gives
  // up the close frame.
  static constexpr std::chrono::seconds kCloseWaitForWriter{2};

 private:
  std::string ValidateUpgradeResponse(const HttpResponseHead& answer);
  void CheckWritable() const;
  void FlushFrame(std::stop_token stop);
  void SendMasked(uint8_t opcode, std::stop_token stop);
  int32_t ReadFrameHeader(std::stop_token stop);
  void SkipPayload(int64_t n, std::stop_token stop);
  std::size_t ReadExact(std::span<uint8_t> into, std::stop_token stop);
  void WriteInner(std::span<const uint8_t> bytes, std::stop_token stop);
  void FlushInner();
  const OwnerLogger& Log() const;

  std::atomic<bool> flush_every_write_{false};
  const std::string host_;
  const int32_t port_;
  const int32_t mode_;
  const bool secure_;
  const std::shared_ptr<Stream> inner_;
  const bool via_http_relay_;
  const bool tunneled_;
  std::atomic<bool> handshake_done_{false};
  std::atomic<bool> inner_ended_{false};
  std::atomic<bool> faulted_{false};
  std::atomic<bool> close_started_{false};
  std::atomic<bool> close_received_{false};
  std::atomic<bool> close_sent_{false};
  // A flush that failed part-way may have sent some of a frame whose payload
  // is already masked: the stream refuses to send anything more.
  std::atomic<bool> send_broken_{false};
  std::binary_semaphore close_signal_{0};
  // The send side (send_buffer_, mask_key_ and the inner stream's writes)
  // belongs to one writer at a time: writing_ marks it taken.
  class WriterTurn;
  std::mutex writer_mutex_;
  std::condition_variable writer_done_;
  bool writing_ = false;  // guarded by writer_mutex_
  int32_t remaining_payload_ = 0;
  std::array<uint8_t, 4> mask_key_{};
  std::array<uint8_t, WebSocketFraming::kMaxHeaderBytes> header_buffer_{};
  ByteBuffer send_buffer_{WebSocketFraming::kSendBufferBytes, WebSocketFraming::kMaxHeaderBytes};
  mutable std::unique_ptr<OwnerLogger> log_;
  mutable std::once_flag log_once_;
};

}  // namespace korvi
