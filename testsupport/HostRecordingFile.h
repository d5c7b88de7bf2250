// Recordings the test host plays: a list of (time, bytes) steps, each step's
// bytes a piece of the decoded host stream that is due at its time. In a file
// they are stored as binary:
//   "KORVIREC" (8 bytes), then per step: u32 LE time in milliseconds,
//   u32 LE byte count, the bytes.
// Times never go backwards. A file that breaks these rules, or whose counts
// reach past its end or beyond the limits below, is refused with FormatError.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvi {

struct RecordingStep {
  uint32_t timeMs = 0;
  std::vector<uint8_t> bytes;
  bool operator==(const RecordingStep&) const = default;
};

namespace recording_file {
constexpr char kMagic[8] = {'K', 'O', 'R', 'V', 'I', 'R', 'E', 'C'};
// One step is at most a few screens' worth of stream.
constexpr uint32_t kMaxStepBytes = 64u * 1024 * 1024;
// A test recording stays well below this.
constexpr uint64_t kMaxFileBytes = 512ull * 1024 * 1024;

std::vector<uint8_t> Encode(const std::vector<RecordingStep>& steps);
std::vector<RecordingStep> Decode(const std::vector<uint8_t>& bytes);
void Write(const std::string& path, const std::vector<RecordingStep>& steps);
std::vector<RecordingStep> Read(const std::string& path);
// A whole file of bytes (a screen file), refused beyond kMaxFileBytes.
std::vector<uint8_t> ReadAll(const std::string& path);
}  // namespace recording_file

}  // namespace korvi
