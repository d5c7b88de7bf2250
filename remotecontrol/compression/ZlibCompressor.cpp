#include "remotecontrol/compression/ZlibCompressor.h"

#include <fmt/format.h>

#include "foundation/core/KorviError.h"

namespace korvi {
namespace {

[[noreturn]] void ThrowCodecError(const z_stream& codec, int result) {
  throw KorviError(fmt::format("zlib compression failed ({0}): {1}", result,
                               codec.msg != nullptr ? codec.msg : zError(result)));
}

}  // namespace

ZlibCompressor::ZlibCompressor(int32_t level) {
  const int result = deflateInit(&codec_, level);
  if (result != Z_OK) ThrowCodecError(codec_, result);
}

ZlibCompressor::~ZlibCompressor() { deflateEnd(&codec_); }

void ZlibCompressor::Compress(std::span<const uint8_t> data, Stream& output) {
  // zlib does not write through next_in; the cast only satisfies its signature.
  codec_.next_in = const_cast<Bytef*>(data.data());
  codec_.avail_in = static_cast<uInt>(data.size());
  for (const int flush : {Z_NO_FLUSH, Z_FINISH}) {
    for (;;) {
      codec_.next_out = step_.data();
      codec_.avail_out = static_cast<uInt>(step_.size());
      const int result = deflate(&codec_, flush);
      if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) ThrowCodecError(codec_, result);
      const std::size_t produced = step_.size() - codec_.avail_out;
      if (produced > 0) output.Write(std::span<const uint8_t>(step_.data(), produced));
      // Z_BUF_ERROR only says that no progress was possible: the step is done.
      if (result == Z_STREAM_END || result == Z_BUF_ERROR) break;
      if (codec_.avail_in == 0 && codec_.avail_out != 0) break;
    }
  }
  // Ready for the next call's own stream.
  deflateReset(&codec_);
}

}  // namespace korvi
