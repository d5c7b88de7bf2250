/*
 * Compresses what is written and passes the output to the target stream in small pieces. All
 * writes feed one continuing zlib stream, so their order matters and the lock covers both the
 * codec and the write to the target. Input may stay inside the codec until Flush; Close discards
 * what is still held there, so flush first. A null codec marks the closed state.
 */
#include "client/sessions/ChannelDeflateStream.h"

#include <zlib.h>

#include <array>

#include "foundation/core/KorviError.h"

namespace korvi {
namespace {

// Compressed output leaves in pieces of at most this size.
constexpr std::size_t kOutputStep = 4096;

}  // namespace

ChannelDeflateStream::ChannelDeflateStream(std::shared_ptr<Stream> target, int flushMode)
    : target_(std::move(target)), flush_mode_(flushMode), codec_(std::make_unique<z_stream>()) {
  if (!target_) throw InvalidArgumentError("a compressor needs a target stream");
  if (flushMode != Z_SYNC_FLUSH && flushMode != Z_FULL_FLUSH)
    throw InvalidArgumentError("a compressor flushes with the sync or the full mode");
  *codec_ = z_stream{};
  // The zeroed struct leaves zlib's allocator hooks null, which selects its default ones.
  if (deflateInit(codec_.get(), Z_DEFAULT_COMPRESSION) != Z_OK) throw KorviError("zlib could not start deflating");
}

ChannelDeflateStream::~ChannelDeflateStream() { Close(); }

std::size_t ChannelDeflateStream::Read(std::span<uint8_t>, std::stop_token) {
  throw NotImplementedError("a compressing stream cannot be read");
}

void ChannelDeflateStream::Write(std::span<const uint8_t> data, std::stop_token stop) {
  // With no input and no flush there is nothing for the codec to do.
  if (data.empty()) return;
  std::lock_guard lock(mutex_);
  if (!codec_) return;
  Deflate(data, Z_NO_FLUSH, stop);
}

void ChannelDeflateStream::Flush() {
  std::lock_guard lock(mutex_);
  if (!codec_) return;
  Deflate({}, flush_mode_, {});
}

void ChannelDeflateStream::Close() {
  std::lock_guard lock(mutex_);
  // Makes a second Close, such as the destructor's after an explicit one, do nothing.
  if (!codec_) return;
  deflateEnd(codec_.get());
  codec_.reset();
}

void ChannelDeflateStream::Deflate(std::span<const uint8_t> data, int flush, std::stop_token stop) {
  std::array<uint8_t, kOutputStep> out;
  codec_->next_in = const_cast<Bytef*>(data.data());
  codec_->avail_in = static_cast<uInt>(data.size());
  do {
    codec_->next_out = out.data();
    codec_->avail_out = static_cast<uInt>(out.size());
    const int result = deflate(codec_.get(), flush);
    // Other results are no failure here: Z_BUF_ERROR only says that no progress was possible, as
    // can happen after a step that filled the buffer exactly.
    if (result == Z_STREAM_ERROR) throw KorviError("zlib failed while deflating");
    const std::size_t produced = out.size() - codec_->avail_out;
    // 10000 bytes of output leave as 4096, 4096 and 1808; the last, partly filled step ends the
    // loop.
    if (produced > 0) target_->Write(std::span<const uint8_t>(out.data(), produced), stop);
    // A full output step may have left more behind; an output space left over
    // means the codec has taken all input and finished the flush.
  } while (codec_->avail_out == 0);
}

}  // namespace korvi
