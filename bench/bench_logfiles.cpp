// Lines per second through the rolling log-file sink with the app's sizes,
// beside a memcpy of the same line bytes into a buffer of the same size.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/logging/AppLogSinks.h"
#include "foundation/logging/RollingFileSink.h"
#include "testsupport/NullLogSink.h"

namespace korvi {
namespace {

// A line of a busy debug log: a short logger name and one formatted value.
constexpr std::string_view kFormat = "frame {0} received, {1} bytes pending";

void BM_RollingFileSinkLines(benchmark::State& state) {
  const auto folder = std::filesystem::temp_directory_path() / ("korvi-bench-logfiles-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  {
    auto sink = std::make_shared<RollingFileSink>();
    sink->Open(AppLogFileNaming(), std::nullopt, AppArchiveNaming(), folder, app_log::kBufferSize,
               app_log::kMaxFileSize, app_log::kMaxTotalSize, std::make_shared<testing::NullLogSink>());
    int64_t frame = 0;
    const int pending = 4096;
    for (auto _ : state) {
      ++frame;
      sink->Debug("Net", 1, kFormat, fmt::make_format_args(frame, pending));
    }
    sink->FlushToFile();
  }
  std::filesystem::remove_all(folder);
  state.SetItemsProcessed(state.iterations());
}

void BM_MemcpySameLines(benchmark::State& state) {
  const std::string line = "2024-01-01 00:00:00.000 [DBG] Net: frame 123456 received, 4096 bytes pending\n";
  std::vector<char> buffer(app_log::kBufferSize);
  std::size_t used = 0;
  for (auto _ : state) {
    if (used + line.size() > buffer.size()) used = 0;
    std::memcpy(buffer.data() + used, line.data(), line.size());
    used += line.size();
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_RollingFileSinkLines);
BENCHMARK(BM_MemcpySameLines);

}  // namespace
}  // namespace korvi
