/*
 * Converts recordings between a list of timed steps and their binary file form. Write encodes the
 * steps and then stores them; Read loads the whole file and passes it to Decode, which checks
 * every length before using it. Broken content raises FormatError, while trouble opening, reading
 * or writing raises IoError.
 */
#include "testsupport/HostRecordingFile.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "foundation/core/KorviError.h"

namespace korvi::recording_file {
namespace {

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  // Lowest byte first: 0x0102 is stored as 02 01 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t GetU32(const std::vector<uint8_t>& in, std::size_t at) {
  // The caller must have checked that four bytes remain at this position. The casts come before
  // the shifts because a byte of 0x80 or more moved up by 24 would not fit a signed int.
  return static_cast<uint32_t>(in[at]) | static_cast<uint32_t>(in[at + 1]) << 8 |
         static_cast<uint32_t>(in[at + 2]) << 16 | static_cast<uint32_t>(in[at + 3]) << 24;
}

}  // namespace

// The times must already be in order, since Decode refuses steps that go backwards. An empty list
// gives just the magic, which decodes to an empty list again.
std::vector<uint8_t> Encode(const std::vector<RecordingStep>& steps) {
  std::vector<uint8_t> out(std::begin(kMagic), std::end(kMagic));
  for (const RecordingStep& step : steps) {
    if (step.bytes.size() > kMaxStepBytes) throw InvalidArgumentError("recording step too large");
    PutU32(out, step.timeMs);
    PutU32(out, static_cast<uint32_t>(step.bytes.size()));
    out.insert(out.end(), step.bytes.begin(), step.bytes.end());
  }
  return out;
}

std::vector<RecordingStep> Decode(const std::vector<uint8_t>& bytes) {
  // The size test has to come first, or the comparison would run past the end of a short file.
  if (bytes.size() < sizeof kMagic || !std::equal(std::begin(kMagic), std::end(kMagic), bytes.begin())) {
    throw FormatError("not a recording: the magic is missing");
  }
  std::vector<RecordingStep> steps;
  std::size_t at = sizeof kMagic;
  while (at < bytes.size()) {
    if (bytes.size() - at < 8) throw FormatError("recording step header cut short at byte " + std::to_string(at));
    const uint32_t time = GetU32(bytes, at);
    const uint32_t count = GetU32(bytes, at + 4);
    at += 8;
    if (count > kMaxStepBytes) throw FormatError("recording step of " + std::to_string(count) + " bytes");
    // Comparing with what remains, instead of adding count to the position, leaves no sum that
    // could overflow.
    if (count > bytes.size() - at) throw FormatError("recording step reaches past the end of the file");
    // Equal times are allowed, so several steps can be due at the same moment.
    if (!steps.empty() && time < steps.back().timeMs) throw FormatError("recording times go backwards");
    steps.push_back({time, std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                                bytes.begin() + static_cast<std::ptrdiff_t>(at + count))});
    at += count;
  }
  return steps;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  // Opening at the end makes tellg give the file size, and the seek below goes back to the start.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw IoError("cannot open " + path);
  const std::streamoff size = in.tellg();
  // A negative value means tellg failed; it is tested before the cast, which would turn it into a
  // huge number.
  if (size < 0 || static_cast<uint64_t>(size) > kMaxFileBytes) throw FormatError(path + " is too large");
  std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) throw IoError("cannot read " + path);
  return bytes;
}

void Write(const std::string& path, const std::vector<RecordingStep>& steps) {
  // Encoding comes before the file is opened, so a step that is too large throws while an existing
  // file is still untouched.
  const std::vector<uint8_t> bytes = Encode(steps);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    throw IoError("cannot write " + path);
  }
}

std::vector<RecordingStep> Read(const std::string& path) { return Decode(ReadAll(path)); }

}  // namespace korvi::recording_file
