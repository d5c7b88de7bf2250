/*
 * Compresses what is written to it with zlib and hands the output to an inner stream in pieces of
 * up to 4096 bytes. Write and Flush share one Deflate loop and differ in the flush mode they pass.
 * One lock covers the codec and the open flag; once Close has cleared that flag, neither call
 * touches the codec again.
 */
#include "remotecontrol/input/InputDeflateStream.h"

#include <array>
#include <string>

#include "foundation/core/KorviError.h"
#include "remotecontrol/RcModuleLog.h"

namespace korvi {

InputDeflateStream::InputDeflateStream(std::shared_ptr<Stream> inner, int level) : inner_(std::move(inner)) {
  if (!inner_) throw InvalidArgumentError("a compressing stream needs a stream to write to");
  const int result = deflateInit(&codec_, level);
  if (result != Z_OK)
    throw InvalidArgumentError("zlib could not start compressing: " + std::string(codec_.msg ? codec_.msg : zError(result)));
  open_ = true;
}

InputDeflateStream::~InputDeflateStream() { Close(); }

std::size_t InputDeflateStream::Read(std::span<uint8_t>, std::stop_token) {
  throw NotImplementedError("a compressing stream cannot be read");
}

void InputDeflateStream::Write(std::span<const uint8_t> data, std::stop_token stop) {
  std::lock_guard lock(mutex_);
  if (!open_) {
    RcModuleLog().Debug(log_module::kRemoteInput, "input stream closed, {0} bytes dropped", data.size());
    return;
  }
  if (!data.empty()) Deflate(data, Z_NO_FLUSH, stop);
}

void InputDeflateStream::Flush() {
  std::lock_guard lock(mutex_);
  if (open_) Deflate({}, Z_FULL_FLUSH, {});
}

void InputDeflateStream::Close() {
  std::lock_guard lock(mutex_);
  if (!open_) return;
  // Clearing the flag first makes a second Close return early, as when the destructor follows an
  // explicit Close. Compressed output not yet flushed is discarded here.
  open_ = false;
  deflateEnd(&codec_);
}

void InputDeflateStream::Deflate(std::span<const uint8_t> data, int flush, std::stop_token stop) {
  std::array<uint8_t, kOutputStep> out;
  codec_.next_in = const_cast<Bytef*>(data.data());
  codec_.avail_in = static_cast<uInt>(data.size());
  // Repeat while input remains or the codec filled the whole output area:
  // then it may hold more.
  do {
    codec_.next_out = out.data();
    codec_.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&codec_, flush);
    // Z_BUF_ERROR only means no progress was possible, for instance when the previous round filled
    // the output area exactly and nothing was left.
    if (result != Z_OK && result != Z_BUF_ERROR && result != Z_STREAM_END)
      throw IoError("zlib could not compress the input: " + std::string(codec_.msg ? codec_.msg : zError(result)));
    const std::size_t produced = out.size() - codec_.avail_out;
    if (produced > 0) inner_->Write(std::span<const uint8_t>(out.data(), produced), stop);
  } while (codec_.avail_in > 0 || codec_.avail_out == 0);
  // The pointer refers to the caller's buffer, which need not outlive this call.
  codec_.next_in = nullptr;
}

}  // namespace korvi
