#include "app/program/AppEntry.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "app/frontend/remotescreen/RemoteControlScreen.h"
#include "app/program/AppRoot.h"
#include "app/program/EndSignals.h"
#include "app/program/HeadlessRun.h"
#include "app/program/ProgramHelp.h"
#include "app/program/ProgramTexts.h"
#include "app/program/SessionsEnd.h"
#include "app/shell/sessions/SessionManager.h"
#include "app/shell/ShellLog.h"
#include "app/shell/startup/AppDelegate.h"
#include "app/shell/startup/AppLogSetup.h"
#include "app/shell/startup/StartupTexts.h"
#include "foundation/core/PooledThread.h"
#include "foundation/logging/LogConfiguration.h"
#include "foundation/logging/Logger.h"
#include "foundation/platform/AppPlatform.h"
#include "foundation/settings/ConfigStore.h"
#include "foundation/settings/UserDefaultsBackend.h"
#include "foundation/text/EscapedText.h"
#include "foundation/text/GuidText.h"
#include "platform/ui/Application.h"
#include "platform/ui/MainLoop.h"
#include "platform/ui/Window.h"
#include "transports/tls/TlsClientConnection.h"
#include "transports/tls/TlsUpgradeSession.h"
#include "transports/websocket/WebSocketTransport.h"

namespace korvi {

namespace {

namespace text = program_text;

struct CommandLine {
  std::string link;
  std::filesystem::path output{std::string(text::kDefaultOutput)};
  bool outputGiven = false;
  bool headless = false;
  bool stay = false;
  bool help = false;
  bool version = false;
  // What was not understood, for the usage message; empty when all was.
  std::string problem;
};

CommandLine ParseCommandLine(int argc, char** argv) {
  CommandLine line;
  for (int i = 1; i < argc && line.problem.empty(); ++i) {
    const std::string argument = argv[i];
    if (argument == text::kOutputOption) {
      if (i + 1 >= argc || std::string_view(argv[i + 1]).empty()) {
        line.problem = argument + " needs a file name";
      } else {
        line.output = argv[++i];
        line.outputGiven = true;
      }
    } else if (argument == text::kHeadlessOption) {
      line.headless = true;
    } else if (argument == text::kStayOption) {
      line.stay = true;
    } else if (argument == text::kHelpOption) {
      line.help = true;
    } else if (argument == text::kVersionOption) {
      line.version = true;
    } else if (argument.starts_with("-")) {
      line.problem = "unknown option " + argument;
    } else if (line.link.empty()) {
      line.link = argument;
    } else {
      line.problem = "more than one launch link";
    }
  }
  return line;
}

// The settings store, the log sinks and the stored log configuration, one
// start-up line, the platform object and the transports.
void StartServices() {
  const auto settings = std::make_shared<UserDefaultsBackend>();
  ConfigStore::SetBackend(settings);
  AppLogSetup::InitializeLogging();

  // One start-up line at information level, whatever the stored level.
  const int32_t level = Logger::Level();
  Logger::SetLevel(kLogInfo);
  ShellLog().Info(startup_text::kStartupLine, ConfigStore::Version().ToString());
  // Settings that started empty are reported now that the line can reach the
  // log files, whatever level was stored.
  Logger::SetLevel(std::max<int32_t>(level, kLogError));
  settings->ReportLoadProblem();
  Logger::SetLevel(level);

  // Device facts and the system relay lookup come from here on; the
  // remote-control screen reads the platform object when it starts a session.
  InstallAppPlatform();
  // The transports are registered before anything can connect.
  TlsTransportFactory::RegisterTlsTransport();
  WebSocketTransportFactory::RegisterWebSocketTransport();
  TlsUpgradeProvider::Install();
}

void PrintStartupReport() {
  std::printf("Korvi\n");
  std::printf("  installation id: %s\n", GuidToText(ConfigStore::InstallationId()).c_str());
  std::printf("  client number:   %s\n", ConfigStore::ClientNumber().c_str());
  std::printf("  log level:       %d, module mask 0x%llX\n", Logger::Level(),
              static_cast<unsigned long long>(Logger::ModuleMask()));
  if (auto files = AppLogSetup::FileSink()) {
    files->FlushToFile();
    std::printf("  log folder:      %s (%lld bytes in %zu files)\n",
                EscapeControlCharacters(files->Directory().string()).c_str(),
                static_cast<long long>(AppLogSetup::GetLogFilesSize()), AppLogSetup::GetLogFiles().size());
  } else {
    std::printf("  log folder:      not available, logging to the system log\n");
  }
  std::fflush(stdout);
}

}  // namespace

int AppEntry::Main(int argc, char** argv, const DesktopRunner& desktop) {
  const CommandLine line = ParseCommandLine(argc, argv);
  if (!line.problem.empty()) {
    std::fprintf(stderr, "korvi: %s\n%s\n'korvi --help' says more.\n", EscapeControlCharacters(line.problem).c_str(),
                 text::kUsage.data());
    return text::kExitUsage;
  }
  // Help and version touch nothing: no settings, no log files.
  if (line.help) {
    std::fputs(ProgramHelpText().c_str(), stdout);
    return text::kExitOk;
  }
  if (line.version) {
    std::fputs(ProgramVersionText().c_str(), stdout);
    return text::kExitOk;
  }
  // A program that runs already with the same settings takes the link.
  if (!line.headless && desktop.handOver && desktop.handOver(line.link)) return text::kExitOk;
  // Before any thread starts, so that every thread leaves the end signals to
  // the watcher; the run it wakes is set once it exists.
  std::mutex runMutex;
  HeadlessRun* run = nullptr;  // guarded by runMutex
  bool endRequested = false;   // guarded by runMutex; a signal before the run exists
  std::function<void()> endDesktop;  // guarded by runMutex
  EndSignals signals([&](int) {
    std::lock_guard guard(runMutex);
    endRequested = true;
    if (run != nullptr) run->RequestEnd();
    if (endDesktop) endDesktop();
  });
  try {
    StartServices();
    PrintStartupReport();

    ui::MainLoop loop;
    // Sessions open on the remote-control screen.
    HostSession::SetScreenFactory(std::make_shared<RemoteControlScreenFactory>());
    auto& app = ui::Application::Shared();
    SessionManager& sessions = SessionManager::Instance();
    AppDelegate delegate(&sessions);
    AppRoot root = BuildAppRoot(&sessions);
    auto window = std::make_shared<ui::Window>();
    window->SetRootViewController(root.tabs);
    delegate.SetWindow(window);
    const bool windowed = !line.headless && desktop.open && desktop.open();
    ui::LaunchOptions options;
    if (!line.link.empty()) options["URL"] = line.link;
    app.Launch(&delegate, options);
    window->MakeKeyAndVisible();
    loop.RunUntilIdle();

    int code = text::kExitOk;
    if (windowed) {
      DesktopRunRequest request{&loop, &app, window, line.link, std::nullopt, {}, &sessions};
      request.root = &root;
      if (line.outputGiven) request.output = line.output;
      request.onEndRequestReady = [&](std::function<void()> end) {
        std::lock_guard guard(runMutex);
        endDesktop = std::move(end);
        if (endRequested) endDesktop();
      };
      code = desktop.run(request);
      {
        std::lock_guard guard(runMutex);
        endDesktop = nullptr;
      }
      // The window is gone; its sessions end in order before the program does,
      // and the run ends with the line the headless run ends a disconnect with.
      const SessionsEnded ended = EndAllSessions(loop, sessions, text::kCloseLimit);
      if (!ended.closed) {
        std::fprintf(stderr, "korvi: the session did not close within %lld ms\n",
                     static_cast<long long>(text::kCloseLimit.count()));
        if (code == text::kExitOk) code = text::kExitFailure;
      } else if (ended.asked > 0) {
        std::printf("%s\n", text::kDisconnectedLine.data());
        std::fflush(stdout);
      }
    } else {
      HeadlessRun headless(loop, root, sessions, line.output, line.stay);
      {
        std::lock_guard guard(runMutex);
        run = &headless;
        if (endRequested) headless.RequestEnd();
      }
      code = line.link.empty() ? headless.ShowRecentList() : headless.RunLink(app, line.link);
      std::lock_guard guard(runMutex);
      run = nullptr;
    }
    app.TerminateBySystem();
    loop.RunUntilIdle();
    HostSession::SetScreenFactory(nullptr);
    // Every session has ended: the threads kept for the next connect end now,
    // and with them what each kept for the TLS library.
    PooledThread::EndIdleThreads(text::kIdleThreadsEndLimit);
    AppLogSetup::FlushLogFile();
    return code;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "korvi: %s\n", EscapeControlCharacters(e.what()).c_str());
    AppLogSetup::FlushLogFile();
    return text::kExitFailure;
  }
}

}  // namespace korvi
