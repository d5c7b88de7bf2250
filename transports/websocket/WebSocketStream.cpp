/*
 * Turns a connected byte stream into the client end of a WebSocket. Handshake sends a random key
 * and sets handshake_done_ only when the answer matches it; until then reads and writes are
 * refused. Written bytes gather in send_buffer_ and leave as a masked binary frame on Flush, on
 * Close, when more is written to a full buffer, or after each write if so set. Read takes payload
 * straight from the inner stream, and remaining_payload_ carries the rest of a frame to the next
 * call. Failures and closes are kept in flags that later calls check first.
 */
#include "transports/websocket/WebSocketStream.h"

#include <optional>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>
#include <cassert>

#include "foundation/core/KorviError.h"
#include "foundation/errors/ResultCodes.h"
#include "foundation/logging/LogModules.h"
#include "foundation/text/AsciiCase.h"
#include "transports/buffer/NetworkOrder.h"
#include "transports/websocket/HttpMessageReader.h"
#include "transports/websocket/WebSocketExceptions.h"

namespace korvi {
namespace {

// The FIN bit shares the first header byte with the opcode, and the mask bit shares the second
// with the length code. A whole binary frame therefore starts with 0x82 and a whole close frame
// with 0x88.
constexpr uint8_t kFin = 0x80;
constexpr uint8_t kMaskBit = 0x80;
constexpr uint8_t kOpContinuation = 0;
constexpr uint8_t kOpText = 1;
constexpr uint8_t kOpBinary = 2;
constexpr uint8_t kOpClose = 8;
constexpr uint8_t kOpPing = 9;
constexpr uint8_t kOpPong = 10;

void RandomBytes(std::span<uint8_t> out) {
  // RAND_bytes reports success only with 1. Any other result has to throw, or a nonce or masking
  // key with predictable content would be sent.
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1)
    throw WebSocketIoException("The secure random source failed.");
}

std::string Base64(std::span<const uint8_t> bytes) {
  // The extra byte is for the terminating NUL that EVP_EncodeBlock writes but does not count. The
  // 16-byte nonce gives 4 * 6 + 1 = 25 bytes of room and 24 characters of text; the 20-byte SHA-1
  // digest gives 28 characters.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Byte i of the payload is XORed with key[i % 4]; eight bytes at a time
// while whole words remain, since every frame's payload passes through here.
void MaskPayload(std::span<uint8_t> payload, std::span<const uint8_t, 4> key) {
  // The key is laid out twice to fill a word. Both the pattern and the payload go through memcpy,
  // so the XOR works byte for byte on any byte order and needs no alignment of the payload.
  uint8_t pattern[8];
  for (int i = 0; i < 8; ++i) pattern[i] = key[i % 4];
  uint64_t word;
  std::memcpy(&word, pattern, 8);
  std::size_t i = 0;
  for (; i + 8 <= payload.size(); i += 8) {
    uint64_t chunk;
    std::memcpy(&chunk, payload.data() + i, 8);
    chunk ^= word;
    std::memcpy(payload.data() + i, &chunk, 8);
  }
  // Here i is a multiple of 8 and so of 4, which means the tail starts again at key[0]. For 11
  // bytes, one word covers 0 to 7 and bytes 8, 9 and 10 use key[0], key[1] and key[2].
  for (; i < payload.size(); ++i) payload[i] ^= key[i % 4];
}

// The platform's I/O failures and its use of a closed stream end the stream;
// anything else passes through untouched.
template <class Op>
auto MapInnerFailure(std::atomic<bool>& faulted, const OwnerLogger& log, const char* what, bool logIo, Op op) {
  // The first two handlers leave the try block and reach the throw at the end, which gives the
  // caller a WebSocketIoException. The last one rethrows the original, so a cancellation keeps its
  // type and does not set faulted.
  try {
    return op();
  } catch (const IoError& e) {
    faulted = true;
    if (logIo) log.Info(log_module::kWebSocketConnect, "Inner {0} failed: {1}", what, e.what());
  } catch (const ObjectClosedError& e) {
    faulted = true;
    if (logIo) log.Info(log_module::kWebSocketConnect, "Inner {0} failed: {1}", what, e.what());
  } catch (const std::exception& e) {
    log.Info(log_module::kWebSocketConnect, "Inner {0} failed: {1}", what, e.what());
    throw;
  }
  throw WebSocketIoException(std::string("The connection under the WebSocket stream failed during a ") + what + ".");
}

}  // namespace

WebSocketStream::WebSocketStream(std::string host, int32_t port, int32_t mode, bool secure, bool viaHttpRelay,
                                 bool tunneled, std::shared_ptr<Stream> inner)
    : host_(std::move(host)), port_(port), mode_(mode), secure_(secure), inner_(std::move(inner)),
      via_http_relay_(viaHttpRelay), tunneled_(tunneled) {}

const OwnerLogger& WebSocketStream::Log() const {
  // The reader and a writer may both ask for the logger first, so call_once makes sure that it is
  // created a single time and is complete before either uses it.
  std::call_once(log_once_, [this] { log_ = std::make_unique<OwnerLogger>(WebSocketLog(), this); });
  return *log_;
}

std::string WebSocketStream::HostHeaderValue() const {
  if (port_ == 0) throw WebSocketIoException("The WebSocket server's port is 0.");
  // The port is left out only when it is the default of the scheme in use. A secure stream on 443
  // gives the bare host, while a secure stream on 80 gives host:80.
  if ((secure_ && port_ == 443) || (!secure_ && port_ == 80)) return host_;
  return host_ + ":" + std::to_string(port_);
}

std::string WebSocketStream::ResourcePath() const {
  // With assertions compiled out, a mode other than 0 or 1 selects index 2, so the array is never
  // read out of bounds.
  assert(mode_ == 0 || mode_ == 1);
  return WebSocketRequestTexts::kResourcePaths[(mode_ == 0 || mode_ == 1) ? mode_ : 2];
}

std::string WebSocketStream::BuildAbsoluteUrl() const {
  return std::string(secure_ ? WebSocketRequestTexts::kSecurePrefix : WebSocketRequestTexts::kPlainPrefix) +
         HostHeaderValue() + ResourcePath();
}

std::string WebSocketStream::RequestText(const std::string& key) const {
  // A relay that forwards plain HTTP needs the full URL to know where to send the request. Through
  // a tunnel, or with no relay, the server itself reads the line and gets the path alone.
  const std::string target = via_http_relay_ && !tunneled_ ? BuildAbsoluteUrl() : ResourcePath();
  return "GET " + target + " HTTP/1.1\r\n" + "Host: " + HostHeaderValue() + "\r\n" +
         "Upgrade: websocket\r\n"
         "Connection: Upgrade\r\n"
         "Sec-WebSocket-Key: " +
         key + "\r\n" + "Sec-WebSocket-Version: 13\r\n" + "User-Agent: " + WebSocketRequestTexts::kUserAgent +
         "\r\n\r\n";
}

std::string WebSocketStream::GetFirstHeaderValue(std::string_view name, const HttpHeaderCollection& headers) {
  return headers.First(name);
}

std::string WebSocketStream::ExpectedAccept(const std::string& key) {
  // The accept value is the Base64 of SHA-1 over the key text as sent, followed by the fixed GUID.
  // The key is not decoded to its 16 bytes first.
  const std::string text = key + WebSocketRequestTexts::kAcceptGuid;
  uint8_t digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return Base64(digest);
}

void WebSocketStream::Handshake(std::stop_token stop) {
  Log().Info(log_module::kWebSocketConnect, "WebSocket handshake starts");
  if (faulted_) throw WebSocketIoException("The connection under the WebSocket stream has failed.");
  try {
    // A fresh nonce for each handshake ties the answer to this request: an answer recorded or
    // cached from another one carries a different accept value.
    uint8_t nonce[16];
    RandomBytes(nonce);
    const std::string key = Base64(nonce);
    const std::string request = RequestText(key);
    Log().Debug(log_module::kWebSocketConnect, "Upgrade request: {0}", request);
    WriteInner(std::span(reinterpret_cast<const uint8_t*>(request.data()), request.size()), stop);
    // The flush comes before the read because an inner stream may hold the request back, and the
    // server answers only once it has it.
    FlushInner();
    HttpResponseHead answer;
    try {
      answer = HttpMessageReader::ReadResponse(*inner_, stop);
    } catch (const std::exception& e) {
      Log().Info(log_module::kWebSocketConnect, "Reading the upgrade answer failed: {0}", e.what());
      // After a failed or cancelled read it is unknown how much of the answer was consumed.
      // Setting faulted_ makes a further Handshake, Read or Write on this stream fail at once.
      faulted_ = true;
      throw;
    }
    const std::string accept = ValidateUpgradeResponse(answer);
    if (accept != ExpectedAccept(key))
      throw WebSocketProtocolException("The server's WebSocket accept value does not match our key.",
                                       result_code::kMalformedHttpOrFrame);
    // Set last, because this flag alone opens Read and Write; a throw from any check above leaves
    // the stream unusable for data.
    handshake_done_ = true;
  } catch (const std::exception& e) {
    Log().Info(log_module::kWebSocketConnect, "WebSocket handshake failed: {0}", e.what());
    throw;
  }
}

std::string WebSocketStream::ValidateUpgradeResponse(const HttpResponseHead& answer) {
  Log().Debug(log_module::kWebSocketConnect, "Checking the upgrade answer");
  // The status is judged before the version and the accept value, so a 403 or 503 is reported with
  // its own result code and not as a malformed answer.
  if (!ascii::EqualsIgnoreCase(answer.Status(), WebSocketUpgradeStatuses::kSwitching)) {
    int32_t code = result_code::kMalformedHttpOrFrame;
    if (ascii::EqualsIgnoreCase(answer.Status(), WebSocketUpgradeStatuses::kRefused)) code = result_code::kUpgradeRefused6A;
    if (ascii::EqualsIgnoreCase(answer.Status(), WebSocketUpgradeStatuses::kUnavailable))
      code = result_code::kUpgradeRefused6B;
    // The status text comes from the server, so at most 16 characters of it go into the message.
    throw WebSocketProtocolException("The server refused the WebSocket upgrade with status " +
                                         answer.Status().substr(0, 16) + ".",
                                     code);
  }
  if (!ascii::EqualsIgnoreCase(answer.Version(), "HTTP/1.1"))
    throw WebSocketProtocolException("The upgrade answer is not HTTP/1.1.", result_code::kMalformedHttpOrFrame);
  std::string accept = GetFirstHeaderValue("Sec-WebSocket-Accept", answer.Headers());
  if (accept.empty())
    throw WebSocketProtocolException("The upgrade answer has no accept value.", result_code::kMalformedHttpOrFrame);
  return accept;
}

// Write and Flush call this twice, before and after waiting for their turn. close_started_ counts
// as closed even before the close frame is out, so no new data can enter the buffer behind a
// close. Close does not call it, since it has set that flag itself and would be refused.
void WebSocketStream::CheckWritable() const {
  if (!handshake_done_) throw WebSocketNotOpenException();
  if (faulted_ || send_broken_) throw WebSocketIoException("The connection under the WebSocket stream has failed.");
  if (close_sent_ || close_started_) throw WebSocketNotOpenException();
}

// The send side for one writer: waits until no other writer holds it (at most
// `limit`, when given) and gives it back at the end.
class WebSocketStream::WriterTurn {
 public:
  explicit WriterTurn(WebSocketStream& stream, std::optional<std::chrono::milliseconds> limit = std::nullopt)
      : stream_(stream) {
    // The mutex guards only the writing_ flag and is not held during I/O. That lets Close give up
    // after a time limit while another writer is blocked in the inner stream.
    std::unique_lock lock(stream_.writer_mutex_);
    const auto idle = [this] { return !stream_.writing_; };
    if (limit) {
      held_ = stream_.writer_done_.wait_for(lock, *limit, idle);
    } else {
      stream_.writer_done_.wait(lock, idle);
      held_ = true;
    }
    if (held_) stream_.writing_ = true;
  }
  ~WriterTurn() {
    // A turn that timed out must not clear writing_, which still belongs to the writer it waited
    // for.
    if (!held_) return;
    {
      std::lock_guard lock(stream_.writer_mutex_);
      stream_.writing_ = false;
    }
    stream_.writer_done_.notify_all();
  }
  WriterTurn(const WriterTurn&) = delete;
  WriterTurn& operator=(const WriterTurn&) = delete;
  bool Held() const { return held_; }

 private:
  WebSocketStream& stream_;
  bool held_ = false;
};

void WebSocketStream::Write(std::span<const uint8_t> data, std::stop_token stop) {
  CheckWritable();
  WriterTurn turn(*this);
  // A close may have taken its turn while this write waited: nothing follows the close frame.
  CheckWritable();
  try {
    std::size_t done = 0;
    // The buffer is sent only when it is full and more data is waiting. With 16370 bytes of
    // payload room, writing 40000 bytes to an empty buffer sends two frames of 16370 and leaves
    // 7260 buffered for a later write, Flush or Close.
    while (done < data.size()) {
      if (send_buffer_.FreeAtEnd() == 0) FlushFrame(stop);
      const std::size_t chunk = std::min<std::size_t>(data.size() - done, send_buffer_.FreeAtEnd());
      std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(done), chunk, send_buffer_.FreeSegment().Bytes().begin());
      send_buffer_.Commit(static_cast<int32_t>(chunk));
      done += chunk;
    }
    // An empty write sends nothing here, even when earlier bytes are still buffered.
    if (flush_every_write_ && !data.empty()) FlushFrame(stop);
  } catch (const std::exception& e) {
    Log().Info(log_module::kWebSocketConnect, "WebSocket write failed: {0}", e.what());
    throw;
  }
}

void WebSocketStream::Flush() {
  CheckWritable();
  WriterTurn turn(*this);
  // As for a write: a close that went first ends what this flush would send.
  CheckWritable();
  try {
    // The empty stop token means that a flush cannot be cancelled by its caller; it ends by
    // finishing or by a failure of the inner stream.
    FlushFrame({});
  } catch (const std::exception& e) {
    Log().Info(log_module::kWebSocketConnect, "WebSocket flush failed: {0}", e.what());
    throw;
  }
}

void WebSocketStream::FlushFrame(std::stop_token stop) {
  // With nothing buffered no empty binary frame is sent. The close frame, which has no payload,
  // therefore goes to SendMasked directly.
  if (send_buffer_.Count() == 0) return;
  SendMasked(kOpBinary, stop);
}

// Masks the buffered payload and sends it as one frame with a fresh key.
void WebSocketStream::SendMasked(uint8_t opcode, std::stop_token stop) {
  // The key is drawn before send_broken_ is set. If the random source fails, the payload is still
  // unmasked and a later flush can send it.
  RandomBytes(mask_key_);
  const int32_t h = EncodeFrameHeader(send_buffer_, mask_key_);
  // EncodeFrameHeader marks every frame as binary, so the first byte is overwritten with the real
  // opcode. A close frame with an empty buffer becomes 0x88 0x80 and the four key bytes.
  send_buffer_.HeaderSegment(h).Bytes()[0] = static_cast<uint8_t>(kFin | opcode);
  // From here the payload is masked: a failure must never let it be masked and sent again.
  send_broken_ = true;
  MaskPayload(send_buffer_.DataSegment().Bytes(), mask_key_);
  WriteInner(send_buffer_.FrameSegment(h).Bytes(), stop);
  FlushInner();
  // Reached only when the whole frame was written and flushed. A throw before this leaves
  // send_broken_ set, and CheckWritable then refuses further writes.
  send_buffer_.Reset();
  send_broken_ = false;
}

int32_t WebSocketStream::FrameHeaderLength(int64_t payload) {
  // The result includes the four key bytes: a payload of 125 gives 6, 126 gives 8 and 65536 gives
  // 14. EncodeFrameHeader relies on this to place the header so that it ends exactly where the
  // data begins.
  const int32_t lengthBytes = payload <= 125 ? 2 : payload <= 65535 ? 4 : 10;
  return lengthBytes + 4;
}

int32_t WebSocketStream::EncodeFrameHeader(ByteBuffer& buffer, std::span<const uint8_t, 4> key) {
  const int64_t n = buffer.Count();
  const int32_t h = FrameHeaderLength(n);
  std::span<uint8_t> header = buffer.HeaderSegment(h).Bytes();
  std::fill(header.begin(), header.end(), uint8_t{0});
  header[0] = kFin | kOpBinary;
  int32_t at = 2;
  // The shortest length form is chosen. A payload of 125 gives the second byte 0xFD; 300 gives
  // 0xFE followed by 0x01 0x2C, and the key then starts at offset 4. The lengths are in network
  // byte order.
  if (n <= 125) {
    header[1] = static_cast<uint8_t>(kMaskBit | n);
  } else if (n <= 65535) {
    header[1] = kMaskBit | 126;
    NetworkOrder::WriteUInt16(header, 2, static_cast<uint16_t>(n));
    at = 4;
  } else {
    header[1] = kMaskBit | 127;
    NetworkOrder::WriteUInt64(header, 2, static_cast<uint64_t>(n));
    at = 10;
  }
  std::copy(key.begin(), key.end(), header.begin() + at);
  assert(at + 4 == h);
  return h;
}

// Returns bytes of one frame at most and waits until the buffer is full or that frame is used up.
// For a frame of 100 bytes and a buffer of 60, two calls return 60 and 40. ReadFrameHeader gives 0
// for skipped and empty frames, so the loop moves on to the next header. When the inner stream
// ends inside a payload the count is short, and 0 on the next call; an end before a header throws.
std::size_t WebSocketStream::Read(std::span<uint8_t> buffer, std::stop_token stop) {
  if (!handshake_done_) throw WebSocketNotOpenException();
  if (faulted_) throw WebSocketIoException("The connection under the WebSocket stream has failed.");
  if (close_received_) throw WebSocketClosedException();
  try {
    while (remaining_payload_ == 0) remaining_payload_ = ReadFrameHeader(stop);
    const std::size_t n = std::min<std::size_t>(buffer.size(), static_cast<std::size_t>(remaining_payload_));
    const std::size_t got = ReadExact(buffer.first(n), stop);
    remaining_payload_ -= static_cast<int32_t>(got);
    return got;
  } catch (const OperationCanceledError&) {
    // The owner's own stop stays what it is, even while closing.
    Log().Info(log_module::kWebSocketConnect, "WebSocket read was cancelled");
    throw;
  } catch (const std::exception& e) {
    Log().Info(log_module::kWebSocketConnect, "WebSocket read failed: {0}", e.what());
    // After our own close has started, a failing read is the expected result of the connection
    // going away, so the caller sees a closed stream and not an I/O error.
    if (close_started_) throw WebSocketClosedException();
    throw;
  }
}

// Reads one header and returns the payload bytes left for Read to take. Control frames are
// consumed whole here, payload included, because the next header starts right after them and would
// otherwise be read from the wrong place.
int32_t WebSocketStream::ReadFrameHeader(std::stop_token stop) {
  const OwnerLogger& log = Log();
  log.Debug(log_module::kWebSocketFrames, "Reading a frame header");
  if (ReadExact(std::span(header_buffer_).first(2), stop) < 2)
    throw WebSocketIoException("The connection ended before a WebSocket frame header.");
  log.Debug(log_module::kWebSocketFrames, "Frame header bytes {0:#04x} {1:#04x}", header_buffer_[0], header_buffer_[1]);
  const uint8_t opcode = header_buffer_[0] & 0x0F;
  const bool masked = (header_buffer_[1] & kMaskBit) != 0;
  bool skip = false;
  switch (opcode) {
    case kOpBinary:
      log.Debug(log_module::kWebSocketFrames, "Binary frame");
      break;
    case kOpClose:
      log.Info(log_module::kWebSocketConnect, "Close frame received");
      // Read refuses to start once this flag is set, so no second close frame is processed and the
      // binary semaphore is released at most once. The throw waits until the frame's payload has
      // been skipped.
      close_received_ = true;
      close_signal_.release();
      skip = true;
      break;
    case kOpPing:
      log.Debug(log_module::kWebSocketFrames, "Ping frame");
      skip = true;
      break;
    case kOpPong:
      log.Debug(log_module::kWebSocketFrames, "Pong frame");
      skip = true;
      break;
    case kOpText:
    case kOpContinuation:
      // We send whole binary frames and expect the same: fragments and text are refused.
      log.Info(log_module::kWebSocketConnect, "Text or continuation frame refused");
      throw WebSocketProtocolException("The server sent a text or continuation frame.",
                                       result_code::kMalformedHttpOrFrame);
    default:
      log.Info(log_module::kWebSocketConnect, "Reserved opcode {0} refused", opcode);
      throw WebSocketProtocolException("The server sent a frame with a reserved opcode.",
                                       result_code::kMalformedHttpOrFrame);
  }
  const uint8_t code = header_buffer_[1] & 0x7F;
  // Extended length and key are fetched together. The largest case is 8 + 4 = 12 bytes, which with
  // the first 2 fills the 14 bytes of header_buffer_ exactly.
  const std::size_t extra = (code == 126 ? 2 : code == 127 ? 8 : 0) + (masked ? 4 : 0);
  log.Debug(log_module::kWebSocketFrames, "Length code {0}, {1} more header bytes", code, extra);
  if (extra > 0 && ReadExact(std::span(header_buffer_).subspan(2, extra), stop) < extra)
    throw WebSocketIoException("The connection ended inside a WebSocket frame header.");
  uint64_t length = code;
  if (code == 126) length = NetworkOrder::ReadUInt16(header_buffer_, 2);
  if (code == 127) {
    length = NetworkOrder::ReadUInt64(header_buffer_, 2);
    // Only the 64-bit form can exceed the limit, since 16 bits reach 65535 at most. Checking here
    // keeps the later casts to int64 and int32 from changing the value.
    if (length > WebSocketFraming::kMaxIncomingPayload)
      throw WebSocketProtocolException("A WebSocket frame announces too long a payload.",
                                       result_code::kMalformedHttpOrFrame);
  }
  log.Debug(log_module::kWebSocketFrames, "Payload length {0}", length);
  if (skip && length > 0) {
    SkipPayload(static_cast<int64_t>(length), stop);
    length = 0;
  }
  // Data from the server must arrive unmasked, and Read has no unmasking step. Skipped frames have
  // length 0 by now, so a masked control frame is dropped without this error.
  if (length > 0 && masked)
    throw WebSocketProtocolException("The server masked a WebSocket frame.", result_code::kMalformedHttpOrFrame);
  if (close_received_) throw WebSocketClosedException();
  return static_cast<int32_t>(length);
}

void WebSocketStream::SkipPayload(int64_t n, std::stop_token stop) {
  Log().Debug(log_module::kWebSocketFrames, "Skipping {0} payload bytes", n);
  // The scratch buffer is capped, so a frame that announces a huge length costs no matching
  // memory. Skipping 40000 bytes takes reads of 16384, 16384 and 7232.
  std::vector<uint8_t> scratch(static_cast<std::size_t>(std::min<int64_t>(n, WebSocketFraming::kSkipChunkBytes)));
  while (n > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<int64_t>(n, WebSocketFraming::kSkipChunkBytes));
    const std::size_t got = ReadExact(std::span(scratch).first(want), stop);
    if (got < want) throw WebSocketIoException("The connection ended inside a skipped WebSocket frame.");
    n -= static_cast<int64_t>(got);
  }
}

// Loops over partial reads until the span is full. A count below the span's size means that the
// inner stream has ended, and callers must compare the two.
std::size_t WebSocketStream::ReadExact(std::span<uint8_t> into, std::stop_token stop) {
  if (inner_ended_) return 0;
  std::size_t total = 0;
  while (total < into.size()) {
    // Once a close has started, I/O failures of the read are expected and are kept out of the log;
    // they still set faulted_ and throw.
    const std::size_t got = MapInnerFailure(faulted_, Log(), "read", !close_started_,
                                            [&] { return inner_->Read(into.subspan(total), stop); });
    if (got == 0) {
      // The end is remembered, so later calls return 0 without touching the inner stream again.
      inner_ended_ = true;
      return total;
    }
    total += got;
  }
  return total;
}

void WebSocketStream::WriteInner(std::span<const uint8_t> bytes, std::stop_token stop) {
  MapInnerFailure(faulted_, Log(), "write", true, [&] { inner_->Write(bytes, stop); });
}

void WebSocketStream::FlushInner() { inner_->Flush(); }

void WebSocketStream::Close() {
  const OwnerLogger& log = Log();
  log.Info(log_module::kWebSocketConnect, "WebSocket close starts");
  // Only the first caller goes on. The flag is set before waiting for the turn, so a write queued
  // behind the close fails its second check, and a close that fails is not tried again.
  if (close_started_.exchange(true)) return;
  if (close_sent_) return;
  WriterTurn turn(*this, kCloseWaitForWriter);
  if (!turn.Held()) {
    log.Info(log_module::kWebSocketConnect, "A write is still at work: no close frame is sent");
    // close_sent_ means that the close is settled, not that a frame went out: it is also set when
    // the writer did not finish in time and when the stream was unusable.
    close_sent_ = true;
    return;
  }
  // Before the handshake the peer does not speak frames yet, and after a broken send it may be in
  // the middle of one, so a close frame could not be understood.
  if (!handshake_done_ || faulted_ || send_broken_) {
    close_sent_ = true;
    return;
  }
  try {
    // What the owner wrote before the close goes out before the close frame.
    FlushFrame({});
    log.Info(log_module::kWebSocketConnect, "Sending the close frame");
    // The flush above has emptied the buffer, so this frame carries no payload and no status code.
    SendMasked(kOpClose, {});
    log.Info(log_module::kWebSocketConnect, "Close frame sent");
    close_sent_ = true;
  } catch (const std::exception& e) {
    log.Info(log_module::kWebSocketConnect, "Sending the close frame failed: {0}", e.what());
    throw;
  }
}

}  // namespace korvi
