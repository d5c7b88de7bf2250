// korvi-testhost: the test host as a program. It listens on loopback only,
// serves plain TCP, TLS or WebSocket over either with a certificate made at
// start (or given as files), and signs a client in with its test user and
// password. It runs until SIGINT or SIGTERM, or with --once until its first
// client has come and gone.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "foundation/core/PooledThread.h"
#include "foundation/text/EscapedText.h"
#include "foundation/text/PercentEscapes.h"
#include "testsupport/DemoHostScreen.h"
#include "testsupport/HostClientTexts.h"
#include "testsupport/HostInputControl.h"
#include "testsupport/HostRecordingFile.h"
#include "testsupport/HostTransport.h"
#include "testsupport/ServedScreen.h"
#include "testsupport/TlsTestHost.h"

namespace {

using korvi::testing::HostTransport;

// Exit codes of the program.
constexpr int kExitOk = 0;
constexpr int kExitSessionFailed = 1;
constexpr int kExitUsage = 2;

// How long --once waits for its one client to come, sign in and leave.
constexpr std::chrono::minutes kOnceWait{5};

constexpr std::string_view kUsage =
    "usage: korvi-testhost [--port N] [--transport tcp|tls|ws|wss] [--user NAME --password TEXT]\n"
    "                      [--screen FILE] [--recording FILE] [--cert PEM --key PEM] [--input-log FILE]\n"
    "                      [--once] [--no-screen] [--end-after MS] [--input-control identity|value|deny] [--help]\n"
    "                      [--predeflate] [--screen-repeat N]\n"
    "                      [--quiet-mid-sign-in | --final-record-first | --quiet-before-sign-in |\n"
    "                       --quiet-after-transport]\n"
    "  --end-after MS  end each session MS milliseconds after its screen was served, as a host does\n"
    "                  when its side ends the session (the connection is closed in order)\n"
    "  --input-control how the host answers the viewer's request for input control: name it as the\n"
    "                  holder by identity or by value, or deny it (another viewer holds it)\n"
    "  --predeflate    deflate the screen's records (each with its full flush) before listening and\n"
    "                  send them as they are, so serving costs the host nothing\n"
    "  --screen-repeat N  send the screen's update section (from its first update to its end) N times\n"
    "                  after the part before it, for measuring a viewer at its own speed\n";

// What --help adds to the usage: the behaviours a host should not have, which
// tests of the client's time limits and sign-in checks ask for.
constexpr std::string_view kHelpText =
    "Hostile and slow behaviours (for tests of the client):\n"
    "  --quiet-mid-sign-in   a quiet host mid-sign-in: after the client's first sign-in record\n"
    "                        the host answers nothing more and keeps the connection open\n"
    "  --final-record-first  a final sign-in record first: the host's first sign-in record\n"
    "                        is 405 (completed), before any authentication or key exchange\n"
    "  --quiet-before-sign-in  a host that never opens the sign-in's channel after the\n"
    "                        connect, so the sign-in never starts\n"
    "  --quiet-after-transport  a host quiet after the transport: it completes the TLS\n"
    "                        handshake or the WebSocket upgrade and then announces nothing\n";

// The launch link that opens a session to this host: the port goes after the
// protocol (a link's host loses any port), and the test user's password rides
// in the link, which only a test host's link may do.
constexpr std::string_view kLaunchLink =
    "korvi://open?host=127.0.0.1&protocol={scheme}|{port}&target=testhost&username={user}&password={password}";

struct Arguments {
  korvi::testing::TestHostAccount account;
  uint16_t port = 0;
  HostTransport transport = HostTransport::Tls;
  std::string certificateFile;
  std::string keyFile;
  // The remote-control channel: a screen file (the decoded host stream as raw
  // bytes; the built-in demo screen without one), a recording file (see
  // HostRecordingFile.h), where the received input is written as it comes,
  // and how a viewer's request for input control is answered.
  std::string screenFile;
  std::string recordingFile;
  std::string inputLogFile;
  korvi::testing::InputControlAnswer inputControl = korvi::testing::InputControlAnswer::Identity;
  bool once = false;
  bool screen = true;
  std::optional<std::chrono::milliseconds> endAfter;
  // How the screen is sent: deflated ahead, and its updates how many times.
  bool predeflate = false;
  int32_t screenRepeat = 1;
  bool help = false;
};

// One option: its name, whether a value follows, and what it does with it
// (false: the value is not acceptable).
struct Option {
  std::string_view name;
  bool takesValue;
  std::function<bool(Arguments&, const std::string&)> apply;
};

bool ParsePort(Arguments& args, const std::string& text) {
  try {
    std::size_t used = 0;
    const unsigned long value = std::stoul(text, &used);
    if (used != text.size() || value > 65535) return false;
    args.port = static_cast<uint16_t>(value);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Up to an hour, in milliseconds.
bool ParseEndAfter(Arguments& args, const std::string& text) {
  try {
    std::size_t used = 0;
    const unsigned long value = std::stoul(text, &used);
    if (used != text.size() || text.starts_with("-") || value > 3'600'000) return false;
    args.endAfter = std::chrono::milliseconds(value);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool ParseScreenRepeat(Arguments& args, const std::string& text) {
  try {
    std::size_t used = 0;
    const unsigned long value = std::stoul(text, &used);
    if (used != text.size() || text.starts_with("-") || value < 1 ||
        value > static_cast<unsigned long>(korvi::testing::ServedScreen::kMaxRepeat)) {
      return false;
    }
    args.screenRepeat = static_cast<int32_t>(value);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

const std::vector<Option>& Options() {
  static const std::vector<Option> options = {
      {"--port", true, ParsePort},
      {"--transport", true,
       [](Arguments& a, const std::string& v) {
         const auto transport = korvi::testing::HostTransportNamed(v);
         if (transport) a.transport = *transport;
         return transport.has_value();
       }},
      {"--user", true, [](Arguments& a, const std::string& v) { return a.account.User = v, !v.empty(); }},
      {"--password", true, [](Arguments& a, const std::string& v) { return a.account.Password = v, true; }},
      {"--cert", true, [](Arguments& a, const std::string& v) { return a.certificateFile = v, true; }},
      {"--key", true, [](Arguments& a, const std::string& v) { return a.keyFile = v, true; }},
      {"--once", false, [](Arguments& a, const std::string&) { return a.once = true, true; }},
      {"--screen", true, [](Arguments& a, const std::string& v) { return a.screenFile = v, !v.empty(); }},
      {"--recording", true, [](Arguments& a, const std::string& v) { return a.recordingFile = v, !v.empty(); }},
      {"--input-log", true, [](Arguments& a, const std::string& v) { return a.inputLogFile = v, !v.empty(); }},
      {"--input-control", true,
       [](Arguments& a, const std::string& v) {
         const auto answer = korvi::testing::InputControlAnswerNamed(v);
         if (answer) a.inputControl = *answer;
         return answer.has_value();
       }},
      // A host that signs clients in and serves no remote-control channel.
      {"--no-screen", false, [](Arguments& a, const std::string&) { return a.screen = false, true; }},
      {"--end-after", true, ParseEndAfter},
      {"--predeflate", false, [](Arguments& a, const std::string&) { return a.predeflate = true, true; }},
      {"--screen-repeat", true, ParseScreenRepeat},
      {"--quiet-mid-sign-in", false,
       [](Arguments& a, const std::string&) { return a.account.Quirk = korvi::testing::SignInQuirk::QuietMidSignIn, true; }},
      {"--final-record-first", false,
       [](Arguments& a, const std::string&) {
         return a.account.Quirk = korvi::testing::SignInQuirk::FinalRecordFirst, true;
       }},
      {"--quiet-before-sign-in", false,
       [](Arguments& a, const std::string&) {
         return a.account.Quirk = korvi::testing::SignInQuirk::QuietBeforeSignIn, true;
       }},
      {"--quiet-after-transport", false,
       [](Arguments& a, const std::string&) {
         return a.account.Quirk = korvi::testing::SignInQuirk::QuietAfterTransport, true;
       }},
      {"--help", false, [](Arguments& a, const std::string&) { return a.help = true, true; }},
  };
  return options;
}

std::optional<Arguments> Parse(int argc, char** argv) {
  Arguments args;
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    const Option* option = nullptr;
    for (const Option& candidate : Options())
      if (candidate.name == name) option = &candidate;
    if (!option) {
      std::fprintf(stderr, "unknown option: %s\n", argv[i]);
      return std::nullopt;
    }
    std::string value;
    if (option->takesValue) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n", argv[i]);
        return std::nullopt;
      }
      value = argv[++i];
    }
    if (!option->apply(args, value)) {
      std::fprintf(stderr, "%s: value not acceptable: %s\n", argv[i - (option->takesValue ? 1 : 0)], value.c_str());
      return std::nullopt;
    }
  }
  if (args.certificateFile.empty() != args.keyFile.empty()) {
    std::fprintf(stderr, "--cert and --key go together\n");
    return std::nullopt;
  }
  return args;
}

std::string Replace(std::string text, std::string_view field, const std::string& value) {
  const auto at = text.find(field);
  if (at != std::string::npos) text.replace(at, field.size(), value);
  return text;
}

// One line per input message, written and flushed as each arrives, so that
// a test can watch the file while the session runs.
class InputLogFile {
 public:
  explicit InputLogFile(const std::string& path) : out_(path, std::ios::trunc) {}
  bool IsOpen() const { return out_.is_open(); }

  void Write(std::size_t connection, const korvi::ReceivedInput& m) {
    std::lock_guard lock(mutex_);
    if (m.kind == korvi::ReceivedInput::Kind::Key) {
      out_ << "connection " << connection << " key vk " << unsigned{m.virtualKey} << (m.released ? " up" : " down")
           << " scan " << m.scanCode << "\n";
    } else {
      out_ << "connection " << connection << " pointer flags " << m.flags << " x " << m.x << " y " << m.y
           << " wheel " << m.wheel << "\n";
    }
    out_.flush();
  }

 private:
  std::mutex mutex_;
  std::ofstream out_;
};

}  // namespace

namespace {

// Ends the host's connections, then the idle threads they ran on, and waits
// for those to exit, so what each thread kept for the TLS library is
// released before the program ends.
void EndHost(std::optional<korvi::testing::TlsTestHost>& host) {
  host.reset();
  korvi::PooledThread::EndIdleThreads(std::chrono::seconds(2));
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Arguments> args = Parse(argc, argv);
  if (!args) {
    std::fputs(kUsage.data(), stderr);
    return kExitUsage;
  }
  if (args->help) {
    std::fputs(kUsage.data(), stdout);
    std::fputs(kHelpText.data(), stdout);
    return kExitOk;
  }
  // Block the stop signals before any thread starts, so that only the waiting
  // thread sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  korvi::TestIdentity identity;
  try {
    identity = args->certificateFile.empty()
                   ? korvi::TestCertificates::SelfSigned({"127.0.0.1", {"localhost"}, {"127.0.0.1"}})
                   : korvi::TestCertificates::FromPemFiles(args->certificateFile, args->keyFile);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return kExitUsage;
  }
  korvi::testing::RemoteControlPlan plan;
  plan.endAfter = args->endAfter;
  plan.inputControl = args->inputControl;
  std::optional<InputLogFile> inputLog;
  if (!args->inputLogFile.empty()) {
    inputLog.emplace(args->inputLogFile);
    if (!inputLog->IsOpen()) {
      std::fprintf(stderr, "cannot write the input log %s\n", args->inputLogFile.c_str());
      return kExitUsage;
    }
  }
  try {
    if (!args->recordingFile.empty()) plan.recording = korvi::recording_file::Read(args->recordingFile);
    std::vector<uint8_t> screen = args->screenFile.empty() ? korvi::DemoHostScreen::Stream()
                                                           : korvi::recording_file::ReadAll(args->screenFile);
    // Split, repeated and deflated here, before the host listens.
    plan.served = std::make_shared<const korvi::testing::ServedScreen>(std::move(screen), args->screenRepeat,
                                                                       args->predeflate);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return kExitUsage;
  }
  std::optional<korvi::testing::TlsTestHost> host;
  try {
    host.emplace(identity, args->account, korvi::testing::SignInRoad::Ntlm, args->transport, args->port);
    // The remote-control channel: the built-in demo screen (text mode, then a
    // graphics desktop with a cursor) unless a screen or recording file is given.
    if (args->screen) host->ServeRemoteControl(std::move(plan));
    // What the client tells the host of itself: one line each, as it arrives.
    host->OnClientText([](std::size_t, korvi::testing::ClientTextKind kind, const std::string& text) {
      const std::string line = std::string(korvi::testing::ClientTextLinePrefix(kind)) +
                               korvi::EscapeControlCharacters(text) + "\n";
      std::fputs(line.c_str(), stdout);
      std::fflush(stdout);
    });
    if (inputLog) {
      host->OnInput([&inputLog](std::size_t connection, const korvi::ReceivedInput& message) {
        inputLog->Write(connection, message);
      });
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "cannot listen: %s\n", error.what());
    return kExitUsage;
  }
  const std::string port = std::to_string(host->Port());
  const std::string scheme(korvi::testing::EntryOf(args->transport).scheme);
  std::printf("listening on 127.0.0.1:%s\n", port.c_str());
  std::printf("test user %s password %s\n", args->account.SignInName().c_str(), args->account.Password.c_str());
  std::string link(kLaunchLink);
  link = Replace(Replace(Replace(link, "{port}", port), "{scheme}", scheme), "{user}",
                 korvi::percent::Encode(args->account.SignInName()));
  link = Replace(link, "{password}", korvi::percent::Encode(args->account.Password));
  std::printf("launch %s\n", link.c_str());
  std::fflush(stdout);

  if (!args->once) {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    EndHost(host);
    return kExitOk;
  }
  // --once: a stop signal ends the wait for the one client as a failure.
  std::stop_source stop;
  std::jthread signals([&] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    stop.request_stop();
  });
  const auto first = host->WaitForFirstSession(kOnceWait, stop.get_token());
  const bool clean = first.Served && first.SignedIn && first.Ended;
  // Before the verdict, how far the viewer got: one that left before it had
  // signed in is a connect cut short, one that signed in and then did not
  // leave in order is a viewer lost mid-session.
  if (first.Served) std::printf("viewer %s\n", first.SignedIn ? "signed in" : "did not sign in");
  // A viewer that signed in but had not yet opened its session has nothing
  // of its own to close: its leave and its loss look the same on the wire.
  if (first.OpenedSession) std::printf("viewer opened its session\n");
  std::printf("session %s\n", clean ? "ended cleanly" : "failed");
  std::fflush(stdout);
  // The signal thread waits for a signal that may never come: send it one.
  if (!stop.stop_requested()) pthread_kill(signals.native_handle(), SIGTERM);
  signals.join();
  EndHost(host);
  return clean ? kExitOk : kExitSessionFailed;
}
