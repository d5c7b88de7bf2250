// The host's screen at the viewer's speed, measured in the program users run:
// the real `korvi`, headless and in a window under Xvfb, against the real
// `korvi-testhost` on loopback serving a realistic 1920 x 1080 32-bit Hextile
// desktop (DesktopMixFrame) deflated ahead and repeated, so the host costs
// nothing while it serves. Each run is timed from the program's start to the
// session's end (the host ends it a fixed time after its last byte); two
// numbers of updates give the cost of one update with start-up, sign-in and
// ending cancelled out. Beside it, in the same run, the floor: one thread
// inflating the same deflated records and decoding the same tiles, and that
// thread's inflate alone; and before each pair of runs, that inflate's
// wall-clock rate, which meets the same waits for a processor as the program
// on a machine others share. Then what a quiet host costs: the program's
// processor time while the host sends nothing.
//
//   e2e_screen [--low N] [--high N] [--runs R] [--transport ws|wss|tcp|tls]
//              [--quiet-seconds S] [--no-window] [--no-headless]
//              [--korvi PATH] [--testhost PATH]
//   e2e_screen --write-screen FILE    (the screen file alone, for a profiler's run by hand)
//
// Run by hand, or through the build's run_e2e_screen target; never part of
// the tests, whose time it would spend.
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "client/signin/ZlibChannelStreams.h"
#include "remotecontrol/pixels/HextileDecoder.h"
#include "testsupport/CaptureStream.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/DesktopMixFrame.h"
#include "testsupport/ScreenFileSections.h"
#include "testsupport/ServedScreen.h"
#include "testsupport/TempFolder.h"
#include "testsupport/XvfbDisplay.h"

namespace korvi {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The host ends each session this long after its last byte, the same in
// every run, so it cancels out of the difference.
constexpr int kEndAfterMs = 1000;
// A run that takes longer than this has hung.
constexpr std::chrono::seconds kRunLimit{300};
// The window's display.
constexpr int32_t kDisplayWidth = 1920;
constexpr int32_t kDisplayHeight = 1080;
// The floor is the median of this many rounds of one update each.
constexpr int kFloorRounds = 60;
// A quiet host is looked at after this settling time.
constexpr std::chrono::seconds kQuietStart{4};

// The targets the screen path is held to, as ratios to the floor.
constexpr double kHeadlessCpuTarget = 1.6;
constexpr double kHeadlessRateTarget = 0.8;
constexpr double kWindowCpuTarget = 2.5;
constexpr double kQuietCoreTarget = 0.02;

struct Options {
  // Five hundred updates apart: at several hundred a second, enough that the
  // start-up's own spread (a tenth of a second or two on a busy machine) is
  // small beside the difference.
  int low = 100;
  int high = 600;
  int runs = 3;
  int quietSeconds = 5;
  std::string transport = "ws";
  bool headless = true;
  bool window = true;
  std::string korvi = KORVI_PROGRAM;
  std::string testhost = KORVI_TESTHOST_PATH;
  std::string writeScreen;
};

int PositiveNumber(const char* text, const char* name) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 1 || value > 100000) {
    throw std::invalid_argument(std::string(name) + " takes a number from 1 to 100000");
  }
  return static_cast<int>(value);
}

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) throw std::invalid_argument(name + " needs a value");
      return argv[++i];
    };
    if (name == "--low") o.low = PositiveNumber(value(), "--low");
    else if (name == "--high") o.high = PositiveNumber(value(), "--high");
    else if (name == "--runs") o.runs = PositiveNumber(value(), "--runs");
    else if (name == "--quiet-seconds") o.quietSeconds = PositiveNumber(value(), "--quiet-seconds");
    else if (name == "--transport") o.transport = value();
    else if (name == "--no-window") o.window = false;
    else if (name == "--no-headless") o.headless = false;
    else if (name == "--korvi") o.korvi = value();
    else if (name == "--testhost") o.testhost = value();
    else if (name == "--write-screen") o.writeScreen = value();
    else throw std::invalid_argument("unknown option " + name);
  }
  if (o.high <= o.low) throw std::invalid_argument("--high must be above --low");
  return o;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double Seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

// A process's processor time so far, user and system, all its threads.
double ProcessCpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name may hold spaces; the fields after it are plain.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int index = 3; fields >> field; ++index) {
    if (index == 14) utime = std::stoull(field);
    if (index == 15) {
      stime = std::stoull(field);
      break;
    }
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// The next line of the program's output that starts with `prefix`, or
// nothing when the output ends or the deadline passes first.
std::optional<std::string> LineStartingWith(ChildProcess& program, const std::string& prefix,
                                            Clock::time_point deadline, std::string* seen = nullptr) {
  std::stop_source stop;
  std::mutex mutex;
  std::condition_variable_any done;
  std::jthread watchdog([&](std::stop_token own) {
    std::unique_lock lock(mutex);
    if (!done.wait_until(lock, own, deadline, [] { return false; })) stop.request_stop();
  });
  for (auto line = program.NextLine(stop.get_token()); line; line = program.NextLine(stop.get_token())) {
    if (seen) *seen += *line + "\n";
    if (line->starts_with(prefix)) return line;
  }
  return std::nullopt;
}

// Everything the program writes until it ends, or until the deadline.
std::string OutputUntilEnd(ChildProcess& program, Clock::time_point deadline) {
  std::string seen;
  LineStartingWith(program, std::string(1, '\0'), deadline, &seen);
  return seen;
}

// ---- The floor: one thread, the same bytes.

struct Frame {
  std::vector<uint8_t> file;
  std::vector<uint8_t> tiles;
  std::size_t updateBytes = 0;
  // The deflated records as the host sends them.
  std::vector<std::vector<uint8_t>> preambleRecords;
  std::vector<std::vector<uint8_t>> updateRecords;
  std::size_t deflatedUpdateBytes = 0;
};

Frame MakeFrame(const DesktopMix& mix) {
  Frame f;
  f.tiles = DesktopMixFrame::Tiles(mix);
  HostScreenStream file = DesktopMixFrame::Preamble(mix);
  file.Append(DesktopMixFrame::Update(mix, f.tiles).Bytes());
  f.file = file.Bytes();
  const ScreenFileSections sections = SplitScreenFile(f.file);
  f.updateBytes = sections.updates.size();
  // The host's own cut and deflater (ServedScreen): records of a fixed size,
  // each after a full flush.
  auto capture = std::make_shared<CaptureStream>();
  signin::DeflatingWriter deflater(capture);
  auto deflate = [&](std::span<const uint8_t> part, std::vector<std::vector<uint8_t>>& into) {
    for (std::size_t at = 0; at < part.size(); at += testing::ServedScreen::kRecordBytes) {
      capture->ClearWritten();
      deflater.WriteRecord(part.subspan(at, std::min(testing::ServedScreen::kRecordBytes, part.size() - at)));
      into.push_back(capture->Written());
    }
  };
  deflate(sections.preamble, f.preambleRecords);
  deflate(sections.updates, f.updateRecords);
  for (const auto& r : f.updateRecords) f.deflatedUpdateBytes += r.size();
  return f;
}

struct Floor {
  double inflateMs = 0;
  double decodeMs = 0;
  double TotalMs() const { return inflateMs + decodeMs; }
};

// One zlib stream through which the host's records are inflated, as the
// program's one stream is, into a buffer of one update.
class RecordInflater {
 public:
  explicit RecordInflater(const Frame& frame) : inflated_(frame.updateBytes + 65536) {
    if (inflateInit(&z_) != Z_OK) throw std::runtime_error("zlib will not start");
    Records(frame.preambleRecords);
  }
  ~RecordInflater() { inflateEnd(&z_); }
  RecordInflater(const RecordInflater&) = delete;
  RecordInflater& operator=(const RecordInflater&) = delete;

  // Inflates the records; returns the bytes they gave.
  std::size_t Records(const std::vector<std::vector<uint8_t>>& records) {
    std::size_t out = 0;
    for (const auto& record : records) {
      z_.next_in = const_cast<Bytef*>(record.data());
      z_.avail_in = static_cast<uInt>(record.size());
      while (z_.avail_in > 0) {
        z_.next_out = inflated_.data() + out;
        z_.avail_out = static_cast<uInt>(inflated_.size() - out);
        if (inflate(&z_, Z_SYNC_FLUSH) != Z_OK) throw std::runtime_error("the records do not inflate");
        out = inflated_.size() - z_.avail_out;
      }
    }
    return out;
  }

 private:
  z_stream z_{};
  std::vector<uint8_t> inflated_;
};

Floor MeasureFloor(const Frame& frame, const DesktopMix& mix) {
  RecordInflater inflater(frame);
  HextileDecoder decoder(pixel_format::kWriterOpaque32, pixel_format::kWriterOpaque32, pixel_format::kWriterOpaque32);
  std::vector<uint8_t> pixels = decoder.AllocBuffer(mix.width, mix.height, 4);
  std::vector<double> inflateTimes, decodeTimes;
  for (int round = 0; round <= kFloorRounds; ++round) {
    const double start = ThreadCpuSeconds();
    if (inflater.Records(frame.updateRecords) != frame.updateBytes) throw std::runtime_error("inflated a wrong size");
    const double inflated = ThreadCpuSeconds();
    ByteReader in(frame.tiles);
    decoder.DecodeRect(4, in, pixels, ScreenRect(0, 0, mix.width, mix.height), false);
    const double decoded = ThreadCpuSeconds();
    if (round == 0) continue;  // warms the caches
    inflateTimes.push_back((inflated - start) * 1000);
    decodeTimes.push_back((decoded - inflated) * 1000);
  }
  return Floor{Median(inflateTimes), Median(decodeTimes)};
}

// The single-thread inflate rate in wall-clock time: `updates` updates back
// to back, on this machine as busy as it is now. The program's rate is wall
// time too, so on a machine whose processors others share, this is the
// baseline that meets the same waits for a processor.
double WallInflateRate(const Frame& frame, int updates) {
  RecordInflater inflater(frame);
  const auto start = Clock::now();
  for (int i = 0; i < updates; ++i) {
    if (inflater.Records(frame.updateRecords) != frame.updateBytes) throw std::runtime_error("inflated a wrong size");
  }
  return updates / std::chrono::duration<double>(Clock::now() - start).count();
}

// ---- The program against the host.

enum class Mode { Headless, Window };

struct Run {
  double wallSeconds = 0;
  double cpuSeconds = 0;
  long peakKb = 0;
  // The test host's own processor time: a host slower than the viewer would
  // be what the rate measures.
  double hostCpuSeconds = 0;
};

class Bench {
 public:
  Bench(Options options, const Frame& frame) : o_(std::move(options)) {
    screenFile_ = folder_.Path() / "desktop-mix.screen";
    std::ofstream out(screenFile_, std::ios::binary);
    out.write(reinterpret_cast<const char*>(frame.file.data()), std::streamsize(frame.file.size()));
    if (!out) throw std::runtime_error("cannot write " + screenFile_.string());
  }

  void UseDisplay(const std::string& name) { display_ = name; }

  // One session of `repeat` updates, from the program's start to its end.
  Run Session(Mode mode, int repeat) {
    PrepareEnvironment(mode);
    ChildProcess host({o_.testhost, "--transport", o_.transport, "--once", "--predeflate", "--screen-repeat",
                       std::to_string(repeat), "--end-after", std::to_string(kEndAfterMs), "--screen",
                       screenFile_.string()});
    const auto deadline = Clock::now() + kRunLimit;
    const auto link = LineStartingWith(host, "launch ", deadline);
    if (!link) throw std::runtime_error("the test host did not start");
    const std::string url = link->substr(7);
    const fs::path png = folder_.Path() / "screen.png";
    const auto started = Clock::now();
    Run run;
    if (mode == Mode::Headless) {
      // Staying, the program ends when the host ends the session.
      ChildProcess korvi({o_.korvi, "--headless", "--stay", "--output", png.string(), url}, true);
      const std::string seen = OutputUntilEnd(korvi, deadline);
      const auto code = korvi.WaitForExitWithin(std::chrono::duration_cast<std::chrono::milliseconds>(
          std::max(Clock::duration::zero(), deadline - Clock::now())));
      run.wallSeconds = std::chrono::duration<double>(Clock::now() - started).count();
      if (!code) throw std::runtime_error("korvi did not end:\n" + seen);
      if (seen.find("screen settled") == std::string::npos && seen.find("at the end") == std::string::npos) {
        throw std::runtime_error("korvi wrote no screen:\n" + seen);
      }
      run.cpuSeconds = Seconds(korvi.Usage().ru_utime) + Seconds(korvi.Usage().ru_stime);
      run.peakKb = korvi.Usage().ru_maxrss;
    } else {
      // A window stays open after the host ends: its alert says so.
      ChildProcess korvi({o_.korvi, url}, true);
      std::string seen;
      if (!LineStartingWith(korvi, "alert: ", deadline, &seen)) throw std::runtime_error("no end seen:\n" + seen);
      run.wallSeconds = std::chrono::duration<double>(Clock::now() - started).count();
      kill(korvi.Pid(), SIGTERM);
      if (!korvi.WaitForExitWithin(std::chrono::seconds(20))) throw std::runtime_error("korvi did not close");
      run.cpuSeconds = Seconds(korvi.Usage().ru_utime) + Seconds(korvi.Usage().ru_stime);
      run.peakKb = korvi.Usage().ru_maxrss;
    }
    if (host.WaitForExitWithin(std::chrono::seconds(20))) {
      run.hostCpuSeconds = Seconds(host.Usage().ru_utime) + Seconds(host.Usage().ru_stime);
    }
    return run;
  }

  // The share of one core the program takes while the host sends nothing.
  double QuietShare(Mode mode) {
    PrepareEnvironment(mode);
    ChildProcess host({o_.testhost, "--transport", o_.transport, "--once", "--predeflate", "--screen-repeat", "1",
                       "--screen", screenFile_.string()});
    const auto deadline = Clock::now() + kRunLimit;
    const auto link = LineStartingWith(host, "launch ", deadline);
    if (!link) throw std::runtime_error("the test host did not start");
    const fs::path png = folder_.Path() / "quiet.png";
    std::vector<std::string> argv = {o_.korvi};
    if (mode == Mode::Headless) argv.insert(argv.end(), {"--headless", "--stay", "--output", png.string()});
    argv.push_back(link->substr(7));
    ChildProcess korvi(argv, true);
    if (mode == Mode::Headless && !LineStartingWith(korvi, "screen settled", deadline)) {
      throw std::runtime_error("the quiet screen never settled");
    }
    std::this_thread::sleep_for(kQuietStart);
    const double before = ProcessCpuSeconds(korvi.Pid());
    const auto from = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(o_.quietSeconds));
    const double after = ProcessCpuSeconds(korvi.Pid());
    const double seconds = std::chrono::duration<double>(Clock::now() - from).count();
    return (after - before) / seconds;
  }

 private:
  void PrepareEnvironment(Mode mode) {
    // A settings folder of its own, so no earlier run's hosts or prompts come in.
    const fs::path home = folder_.Path() / ("home-" + std::to_string(++sessions_));
    fs::create_directories(home);
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    if (mode == Mode::Window) ::setenv("DISPLAY", display_.c_str(), 1);
    else ::unsetenv("DISPLAY");
  }

  Options o_;
  testing::TempFolder folder_;
  fs::path screenFile_;
  std::string display_;
  int sessions_ = 0;
};

struct Measured {
  double updatesPerSecond = 0;
  // The rate of each run's pair alone, lowest and highest: how far one
  // measure strays on this machine now.
  double lowestUpdatesPerSecond = 0;
  double highestUpdatesPerSecond = 0;
  double cpuMsPerUpdate = 0;
  double hostCpuMsPerUpdate = 0;
  long peakKb = 0;
  // The single-thread inflate's wall-clock rate, measured before each run's
  // pair (the median).
  double wallInflateRate = 0;
};

Measured Measure(Bench& bench, Mode mode, const Options& o, const Frame& frame) {
  std::vector<double> lowWall, lowCpu, highWall, highCpu, lowHost, highHost, wallInflate;
  long peak = 0;
  for (int i = 0; i < o.runs; ++i) {
    wallInflate.push_back(WallInflateRate(frame, o.high - o.low));
    for (const int repeat : {o.low, o.high}) {
      const Run run = bench.Session(mode, repeat);
      (repeat == o.low ? lowWall : highWall).push_back(run.wallSeconds);
      (repeat == o.low ? lowCpu : highCpu).push_back(run.cpuSeconds);
      (repeat == o.low ? lowHost : highHost).push_back(run.hostCpuSeconds);
      peak = std::max(peak, run.peakKb);
      std::printf("  %-8s %4d updates: %6.2f s, %6.2f s of processor time, peak %ld MB\n",
                  mode == Mode::Headless ? "headless" : "window", repeat, run.wallSeconds, run.cpuSeconds,
                  run.peakKb / 1024);
      std::fflush(stdout);
    }
  }
  const double updates = o.high - o.low;
  Measured m;
  m.updatesPerSecond = updates / (Median(highWall) - Median(lowWall));
  std::vector<double> pairRates;
  for (std::size_t i = 0; i < highWall.size(); ++i) pairRates.push_back(updates / (highWall[i] - lowWall[i]));
  m.lowestUpdatesPerSecond = *std::min_element(pairRates.begin(), pairRates.end());
  m.highestUpdatesPerSecond = *std::max_element(pairRates.begin(), pairRates.end());
  m.cpuMsPerUpdate = (Median(highCpu) - Median(lowCpu)) * 1000 / updates;
  m.hostCpuMsPerUpdate = (Median(highHost) - Median(lowHost)) * 1000 / updates;
  m.peakKb = peak;
  m.wallInflateRate = Median(wallInflate);
  return m;
}

const char* Verdict(bool met) { return met ? "met" : "NOT met"; }

int Main(int argc, char** argv) {
  const Options o = Parse(argc, argv);
  const DesktopMix mix;
  const Frame frame = MakeFrame(mix);
  if (!o.writeScreen.empty()) {
    std::ofstream out(o.writeScreen, std::ios::binary);
    out.write(reinterpret_cast<const char*>(frame.file.data()), std::streamsize(frame.file.size()));
    return out ? 0 : 1;
  }
  std::printf("e2e_screen: %dx%d 32-bit Hextile desktop mix, %zu bytes an update, deflated to %zu (%.2f : 1), "
              "transport %s, updates %d and %d, median of %d runs\n",
              mix.width, mix.height, frame.updateBytes, frame.deflatedUpdateBytes,
              double(frame.updateBytes) / double(frame.deflatedUpdateBytes), o.transport.c_str(), o.low, o.high,
              o.runs);
  const Floor floor = MeasureFloor(frame, mix);
  const double inflateRate = 1000 / floor.inflateMs;
  std::printf("floor, one thread: inflate %.2f ms + Hextile decode %.2f ms = %.2f ms of processor time an update; "
              "inflate alone %.0f updates/s\n",
              floor.inflateMs, floor.decodeMs, floor.TotalMs(), inflateRate);
  std::fflush(stdout);

  Bench bench(o, frame);
  std::optional<Measured> headless, window;
  std::optional<double> quietHeadless, quietWindow;
  if (o.headless) {
    headless = Measure(bench, Mode::Headless, o, frame);
    quietHeadless = bench.QuietShare(Mode::Headless);
  }
  std::unique_ptr<XvfbDisplay> display;
  if (o.window) {
    if (const auto why = XvfbDisplay::Unavailable()) {
      std::printf("window: not measured: %s\n", why->c_str());
    } else {
      display = std::make_unique<XvfbDisplay>(kDisplayWidth, kDisplayHeight);
      bench.UseDisplay(display->Name());
      window = Measure(bench, Mode::Window, o, frame);
      quietWindow = bench.QuietShare(Mode::Window);
    }
  }
  if (headless) {
    const double cpuRatio = headless->cpuMsPerUpdate / floor.TotalMs();
    const double rateRatio = headless->updatesPerSecond / inflateRate;
    std::printf("headless: %.1f updates/s, %.2f ms of processor time an update (peak %ld MB): %.2f x the floor's "
                "processor time (target <= %.1f: %s), %.2f x the inflate rate (target >= %.1f: %s)\n",
                headless->updatesPerSecond, headless->cpuMsPerUpdate, headless->peakKb / 1024, cpuRatio,
                kHeadlessCpuTarget, Verdict(cpuRatio <= kHeadlessCpuTarget), rateRatio, kHeadlessRateTarget,
                Verdict(rateRatio >= kHeadlessRateTarget));
    std::printf("headless: each run's pair alone %.2f to %.2f x the inflate rate\n",
                headless->lowestUpdatesPerSecond / inflateRate, headless->highestUpdatesPerSecond / inflateRate);
    const double wallRatio = headless->updatesPerSecond / headless->wallInflateRate;
    std::printf("headless: %.2f x the inflate's wall-clock rate between the runs (%.0f updates/s, the machine as "
                "busy as for the program; target >= %.1f: %s)\n",
                wallRatio, headless->wallInflateRate, kHeadlessRateTarget, Verdict(wallRatio >= kHeadlessRateTarget));
    std::printf("headless: the host spent %.2f ms of processor time an update serving it\n",
                headless->hostCpuMsPerUpdate);
    std::printf("headless, quiet host: %.2f%% of a core (target < %.0f%%: %s)\n", *quietHeadless * 100,
                kQuietCoreTarget * 100, Verdict(*quietHeadless < kQuietCoreTarget));
  }
  if (window) {
    const double cpuRatio = window->cpuMsPerUpdate / floor.TotalMs();
    std::printf("window: %.1f updates/s, %.2f ms of processor time an update (peak %ld MB): %.2f x the floor's "
                "processor time (target <= %.1f: %s), %.2f x the inflate rate\n",
                window->updatesPerSecond, window->cpuMsPerUpdate, window->peakKb / 1024, cpuRatio, kWindowCpuTarget,
                Verdict(cpuRatio <= kWindowCpuTarget), window->updatesPerSecond / inflateRate);
    std::printf("window, quiet host: %.2f%% of a core (target < %.0f%%: %s)\n", *quietWindow * 100,
                kQuietCoreTarget * 100, Verdict(*quietWindow < kQuietCoreTarget));
  }
  return 0;
}

}  // namespace
}  // namespace korvi

int main(int argc, char** argv) {
  try {
    return korvi::Main(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "e2e_screen: %s\n", e.what());
    return 1;
  }
}
