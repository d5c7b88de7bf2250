/*
 * Hands log calls to the current sink together with the logger's name and thread id, and converts
 * between levels and their names. The header's templates filter before they reach Emit, while
 * LogException and HexDump filter here. The sink is an atomic shared pointer, so it can be
 * replaced while other threads are logging.
 */
#include "foundation/logging/Logger.h"

#include <array>
#include <stdexcept>

#include "foundation/logging/ConsoleLogSink.h"
#include "foundation/core/KorviError.h"

namespace korvi {
namespace {

std::atomic<std::shared_ptr<ILogSink>>& InstalledSink() {
  static std::atomic<std::shared_ptr<ILogSink>> sink;
  return sink;
}

// The position is the numeric level, so the order must follow LogLevel; both lookups below depend
// on it.
constexpr std::array<std::string_view, 5> kLevelNames = {"None", "Error", "Warning", "Info", "Debug"};

}  // namespace

std::shared_ptr<ILogSink> Logger::Sink() {
  if (auto sink = InstalledSink().load()) return sink;
  static const std::shared_ptr<ILogSink> console = std::make_shared<ConsoleLogSink>();
  return console;
}

void Logger::SetSink(std::shared_ptr<ILogSink> sink) {
  if (sink) InstalledSink().store(std::move(sink));
}

void Logger::Emit(SinkWriter writer, std::string_view format, LogArgs args) const {
  // This copy of the pointer keeps the sink alive through the call even if another thread installs
  // a new one.
  auto sink = Sink();
  ((*sink).*writer)(name_, CurrentThreadId(), format, args);
}

void Logger::LogException(const std::exception& error) const {
  if (Level() < kLogError) return;
  Sink()->Exception(name_, CurrentThreadId(), error);
}

void Logger::HexDump(LogModule module, std::string_view title, std::span<const uint8_t> data, int32_t offset,
                     int32_t count) const {
  // The filter comes before the range check, so a bad range throws only while the dump is switched
  // on.
  if (Level() < kLogDebug || !IsModuleEnabled(module)) return;
  if (count == -1) count = static_cast<int32_t>(data.size());
  // Negative values are ruled out before the casts, which would turn them into huge numbers. The
  // 64-bit sum cannot overflow as two large int32_t values could. An empty range at the very end
  // passes and gives just the header.
  if (offset < 0 || count < 0 || static_cast<uint64_t>(offset) + static_cast<uint64_t>(count) > data.size()) {
    throw std::out_of_range(fmt::format("hex dump of {} bytes at offset {} runs outside {} bytes", count, offset,
                                        data.size()));
  }
  // Header and lines go out as arguments, never as formats, so the dumped
  // bytes and the title are written exactly as they are.
  Sink()->Debug(name_, CurrentThreadId(), "{0} ({1} bytes)", fmt::make_format_args(title, count));
  constexpr int32_t kBytesPerLine = 16;
  // A count of 20 gives two lines, of 16 and 4 bytes.
  for (int32_t i = 0; i < count; i += kBytesPerLine) {
    std::string line;
    for (int32_t j = 0; j < kBytesPerLine && i + j < count; ++j) {
      fmt::format_to(std::back_inserter(line), "{:02X} ", data[static_cast<std::size_t>(offset + i + j)]);
    }
    Sink()->Debug(name_, CurrentThreadId(), "{0}", fmt::make_format_args(line));
  }
}

// SetLevel takes any number, so a level such as 9 can be in force and has no name here.
std::optional<std::string_view> LogLevelName(int32_t level) {
  if (level < 0 || level >= static_cast<int32_t>(kLevelNames.size())) return std::nullopt;
  return kLevelNames[static_cast<std::size_t>(level)];
}

int32_t ParseLogLevel(std::string_view text) {
  if (text.empty()) return kLogNone;
  for (std::size_t i = 0; i < kLevelNames.size(); ++i) {
    // The match is exact, case included: "Debug" gives 4, "debug" throws.
    if (kLevelNames[i] == text) return static_cast<int32_t>(i);
  }
  throw InvalidArgumentError(fmt::format("unknown log level: {}", text));
}

}  // namespace korvi
