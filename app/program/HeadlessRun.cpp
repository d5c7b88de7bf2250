#include "app/program/HeadlessRun.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/shell/lists/ListCells.h"
#include "app/program/HeadlessScreenAccess.h"
#include "app/program/ProgramHelp.h"
#include "app/program/ProgramTexts.h"
#include "app/program/ScreenSettleWatch.h"
#include "app/program/SessionEnding.h"
#include "app/shell/sessions/HostSession.h"
#include "app/shell/sessions/SessionManager.h"
#include "app/shell/ShellLog.h"
#include "foundation/text/EscapedText.h"
#include "platform/ui/AlertController.h"

namespace korvi {

namespace text = program_text;

namespace {

// A text from outside (a link, a host, a stored list, a failure's message) as
// the terminal shows it: one line, no control character acted on.
std::string Shown(const std::string& text) { return EscapeControlCharacters(text); }

// A failure's line carries its result code, unless its text already does.
std::string WithCode(const std::string& text, std::optional<int32_t> code) {
  if (!code) return text;
  char shown[16];
  std::snprintf(shown, sizeof shown, "0x%08X", static_cast<uint32_t>(*code));
  if (text.find(shown) != std::string::npos) return text;
  return text + " (" + shown + ")";
}

}  // namespace

HeadlessRun::HeadlessRun(ui::MainLoop& loop, AppRoot& root, SessionManager& sessions, std::filesystem::path output,
                         bool stay)
    : loop_(loop), root_(root), sessions_(sessions), output_(std::move(output)), stay_(stay) {}

HeadlessRun::~HeadlessRun() {
  std::lock_guard guard(wake_mutex_);
  awake_ = false;
}

void HeadlessRun::RequestEnd() {
  end_requested_ = true;
  std::lock_guard guard(wake_mutex_);
  if (awake_) loop_.Post([] {});
}

int HeadlessRun::ShowRecentList() {
  root_.tabs->SetSelectedIndex(0);
  loop_.RunUntilIdle();
  auto& table = root_.recent_hosts->GetTableView();
  table.ReloadData();
  std::printf("recent hosts: %d\n", table.NumberOfRows(0));
  for (int row = 0; row < table.NumberOfRows(0); ++row) {
    auto* cell = dynamic_cast<RecentHostsTableViewCell*>(table.CellAt({0, row}));
    if (cell == nullptr) continue;
    std::printf("  %s  %s  %s  %s\n", Shown(cell->Name()).c_str(), Shown(cell->Gateway()).c_str(),
                Shown(cell->ProtocolText()).c_str(), Shown(cell->Username()).c_str());
  }
  return text::kExitOk;
}

bool HeadlessRun::WriteScreen(const RCLayer::Picture& screen, const char* when) {
  bool written = true;
  try {
    screen.WritePng(output_);
    std::printf("screen %s written to %s (%dx%d)\n", when, Shown(std::filesystem::absolute(output_)).c_str(),
                screen.Width(), screen.Height());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "korvi: the screen could not be written to %s: %s\n", Shown(output_).c_str(),
                 Shown(e.what()).c_str());
    written = false;
  }
  std::fflush(stdout);
  return written;
}

int HeadlessRun::RunLink(ui::Application& app, const std::string& url) {
  if (!app.OpenUrlBySystem(url)) {
    if (auto* alert = dynamic_cast<ui::AlertController*>(&ui::TopmostPresenter(*root_.tabs))) {
      std::fprintf(stderr, "korvi: %s: %s\n", Shown(alert->AlertTitle()).c_str(), Shown(alert->Message()).c_str());
    } else {
      std::fprintf(stderr, "korvi: the launch link could not be opened\n");
    }
    std::fputs(LaunchLinkFormText().c_str(), stderr);
    return text::kExitLinkRefused;
  }
  loop_.RunUntilIdle();
  // The link's screen is on top of tab 1; hold it for the whole run.
  std::shared_ptr<ui::ViewController> screen = root_.remote->Stack().back();
  std::shared_ptr<HostSession> session;
  for (const auto& key : sessions_.GetRunningKeys()) {
    auto candidate = sessions_.FindSession(key);
    if (candidate && candidate->Screen() && std::dynamic_pointer_cast<ui::ViewController>(candidate->Screen()) == screen) {
      session = candidate;
    }
  }
  auto access = AccessScreen(*screen);
  if (!session || !access) {
    std::fprintf(stderr, "korvi: the session's screen cannot be shown without a display\n");
    return text::kExitFailure;
  }
  std::printf("connecting to %s\n", Shown(session->ToString()).c_str());
  std::fflush(stdout);

  bool ended = false;
  auto followed = session->StateChanged.Subscribe([&](const HostSession::StateChangedArgs& args) {
    if (args.state == 0) ended = true;
  });
  ScreenSettleWatch watch(text::kSettleTime);
  // The screen as last seen, for the end: the frame buffer's own bitmap,
  // held, not copied.
  RCLayer::Picture last;
  SessionEndFacts facts;
  bool disconnecting = false;
  auto deadline = ScreenSettleWatch::Clock::time_point::max();
  // The job has a bound of its own: a screen that never settles ends it.
  const auto settleDeadline = stay_ ? ScreenSettleWatch::Clock::time_point::max()
                                    : ScreenSettleWatch::Clock::now() + text::kSettleLimit;
  // The close has its bound from the moment it starts: writing a large screen
  // before it may take far longer than the look that decided on it.
  const auto disconnect = [&] {
    disconnecting = true;
    deadline = ScreenSettleWatch::Clock::now() + text::kCloseLimit;
    access->disconnect();
  };
  while (!ended) {
    loop_.RunUntil([&] { return ended || (end_requested_ && !disconnecting); }, text::kLookPeriod);
    const auto now = ScreenSettleWatch::Clock::now();
    if (end_requested_ && !disconnecting) disconnect();
    if (now >= settleDeadline && !disconnecting && !watch.Settled()) {
      if (!facts.failure) facts.failure = fmt::format(fmt::runtime(text::kNotSettledFormat), text::kSettleLimit.count());
      disconnect();
    }
    if (now >= deadline) {
      if (!facts.failure) {
        facts.failure = "the session did not close within " + std::to_string(text::kCloseLimit.count()) + " ms";
      }
      break;
    }
    // An alert has no one to answer it here: it is cancelled, and the screen
    // gives up or closes. The one that only says the host ended the session
    // is that ending; any other is the failure the run ends with.
    if (auto alert = access->shownAlert()) {
      if (access->hostEnded()) {
        facts.hostEnded = true;
      } else if (!facts.failure) {
        facts.failure = WithCode(*alert, access->shownFailureCode());
      }
      access->cancelAlert();
      if (!disconnecting) deadline = std::min(deadline, now + text::kCloseLimit);
    }
    // A look costs nothing: the frame buffer counts what it draws. The
    // screen is only drawn again, a band at a time, for the file.
    const std::optional<uint64_t> changes = access->changes();
    if (changes) last = access->picture();
    if (watch.Look(changes, now)) {
      if (!WriteScreen(last, "settled,")) facts.outputFailed = true;
      // The job is done once the screen is written, unless told to stay.
      if (!stay_ && !disconnecting) disconnect();
    }
  }
  // Staying, the screen as it was last is written at the end; so it is when
  // the session ended before it settled.
  if (!last.IsEmpty() && (stay_ || !watch.Settled()) && !WriteScreen(last, "at the end")) facts.outputFailed = true;
  const SessionEnding ending = TellEnding(facts);
  if (ending.failed) {
    std::fprintf(stderr, "korvi: %s\n", Shown(ending.line).c_str());
  } else {
    std::printf("%s\n", Shown(ending.line).c_str());
  }
  std::fflush(stdout);
  return ending.exitCode;
}

}  // namespace korvi
