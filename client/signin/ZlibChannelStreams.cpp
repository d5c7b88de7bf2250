/*
 * Compresses outgoing records and inflates incoming bytes, each direction over one zlib state that
 * lives as long as its object. The zlib header is written once and later records continue the same
 * stream, so bytes must pass in order with none left out. Reading pulls compressed chunks from the
 * source only when the previous chunk is used up.
 */
#include "client/signin/ZlibChannelStreams.h"

#include <zlib.h>

#include <string>

#include "foundation/clienterrors/ClientException.h"
#include "foundation/core/KorviError.h"
#include "foundation/errors/ResultCodes.h"

namespace korvi::signin {

using namespace result_code;
namespace {

constexpr std::size_t kChunkBytes = 4096;

}  // namespace

// make_unique zeroes the z_stream, which selects zlib's default allocators; deflateInit reads
// those fields.
DeflatingWriter::DeflatingWriter(std::shared_ptr<Stream> target)
    : target_(std::move(target)), zs_(std::make_unique<z_stream>()) {
  if (deflateInit(zs_.get(), Z_DEFAULT_COMPRESSION) != Z_OK) throw KorviError("zlib compressor could not start");
}

// The unique_ptr frees only the z_stream itself; zlib's internal state behind it needs deflateEnd
// first.
DeflatingWriter::~DeflatingWriter() { deflateEnd(zs_.get()); }

void DeflatingWriter::WriteRecord(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> out;
  uint8_t chunk[kChunkBytes];
  zs_->next_in = const_cast<Bytef*>(bytes.data());
  zs_->avail_in = static_cast<uInt>(bytes.size());
  // A completely filled chunk may mean more output is waiting, so the flush repeats: 10000
  // compressed bytes take passes of 4096, 4096 and 1808. Z_BUF_ERROR only reports that no progress
  // was possible.
  do {
    zs_->next_out = chunk;
    zs_->avail_out = sizeof chunk;
    const int status = deflate(zs_.get(), Z_FULL_FLUSH);
    if (status != Z_OK && status != Z_BUF_ERROR) throw KorviError("zlib compression failed");
    out.insert(out.end(), chunk, chunk + (sizeof chunk - zs_->avail_out));
  } while (zs_->avail_out == 0);
  target_->Write(out);
}

InflatingStream::InflatingStream(std::shared_ptr<Stream> source, uint64_t maxInflatedBytes)
    : source_(std::move(source)), zs_(std::make_unique<z_stream>()), input_(kChunkBytes), max_(maxInflatedBytes) {
  if (inflateInit(zs_.get()) != Z_OK) throw KorviError("zlib decompressor could not start");
}

InflatingStream::~InflatingStream() { inflateEnd(zs_.get()); }

std::size_t InflatingStream::Read(std::span<uint8_t> buffer, std::stop_token stop) {
  if (buffer.empty() || ended_) return 0;
  for (;;) {
    if (zs_->avail_in == 0) {
      const std::size_t got = source_->Read(input_, stop);
      // The source's end is passed on as this stream's end; ended_ stays false, so a later Read
      // asks the source again.
      if (got == 0) return 0;
      zs_->next_in = input_.data();
      zs_->avail_in = static_cast<uInt>(got);
    }
    zs_->next_out = buffer.data();
    zs_->avail_out = static_cast<uInt>(buffer.size());
    const int status = inflate(zs_.get(), Z_SYNC_FLUSH);
    const std::size_t produced = buffer.size() - zs_->avail_out;
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
      throw ResultCodeException(kBadStructure, "the sign-in channel's compressed bytes are damaged");
    }
    // Counted after inflating, so total_ can pass max_ by at most one buffer.
    total_ += produced;
    if (total_ > max_) {
      throw ResultCodeException(kBadStructure, "the sign-in channel inflated past " + std::to_string(max_) + " bytes");
    }
    if (status == Z_STREAM_END) ended_ = true;
    // Bytes that arrive together with the stream's end are delivered first; the next call returns
    // 0 through ended_.
    if (produced > 0) return produced;
    if (ended_) return 0;
  }
}

void InflatingStream::Write(std::span<const uint8_t>, std::stop_token) {
  throw InvalidOperationError("an inflating stream is read only");
}

}  // namespace korvi::signin
