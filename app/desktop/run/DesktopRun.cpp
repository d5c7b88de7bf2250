#include "app/desktop/run/DesktopRun.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "app/frontend/remotescreen/RemoteControlScreen.h"
#include "app/frontend/remoteview/RemoteControlView.h"
#include "app/frontend/screen/RemoteFrameBuffer.h"
#include "app/shell/sessions/HostSession.h"
#include "app/shell/sessions/SessionManager.h"
#include "CommonControls/alert/KorviAlertView.h"
#include "app/desktop/run/DesktopTexts.h"
#include "app/program/ProgramTexts.h"
#include "app/program/ScreenSettleWatch.h"
#include "platform/appdata/AppDataFolder.h"
#include "platform/graphics/PngOutput.h"
#include "app/desktop/run/DesktopInstance.h"
#include "app/desktop/shell/DesktopApplication.h"
#include "app/desktop/shell/TabPages.h"
#include "app/desktop/shell/WindowSizeMemory.h"
#include "platform/userdefaults/UserDefaults.h"
#include "app/desktop/toolkit/GtkDesktopWindow.h"
#include "app/desktop/toolkit/GtkModalPresenter.h"
#include "app/desktop/toolkit/GtkWindowNotice.h"
#include "platform/credentialstorage/CredentialStorage.h"
#include "platform/credentialstorage/CredentialStorageChoices.h"
#include "app/desktop/dialogs/AlertViewDialogs.h"
#include "WebViewControl/view/KorviWebViewController.h"
#include "app/desktop/webengine/WebKitWebView.h"

namespace korvi {

namespace {

namespace text = program_text;
namespace dtext = desktop_text;

// The host session whose screen the window shows: the most recently started
// running one, else one whose screen waits for its first session (a prompt).
std::shared_ptr<HostSession> ShownSession(SessionManager& sessions) {
  for (SessionList* list : {&sessions.Running(), &sessions.Recent()}) {
    for (const auto& key : list->GetKeys()) {
      auto session = list->Find(key);
      if (session && RemoteControlScreen::Of(*session)) return session;
    }
  }
  return nullptr;
}

// The shown session's remote view, once the host's first desktop arrived.
RemoteControlView* ShownRemoteView(SessionManager* sessions) {
  const auto session = sessions ? ShownSession(*sessions) : nullptr;
  const auto screen = session ? RemoteControlScreen::Of(*session) : nullptr;
  RemoteControlView* remote = screen ? screen->RCView() : nullptr;
  if (!remote || !remote->GetFrameBuffer() || !remote->GetFrameBuffer()->Context()) return nullptr;
  return remote;
}

// The shown remote screen's change count (its frame buffer's), or nothing
// before the host's first desktop arrives.
std::optional<uint64_t> ScreenChanges(SessionManager* sessions) {
  RemoteControlView* remote = ShownRemoteView(sessions);
  if (!remote) return std::nullopt;
  return remote->GetFrameBuffer()->ChangeCount();
}

// The shown remote screen's layer as drawn, held without a copy, or an empty picture.
RCLayer::Picture ScreenPicture(SessionManager* sessions) {
  RemoteControlView* remote = ShownRemoteView(sessions);
  return remote ? remote->ScreenLayer().CurrentPicture() : RCLayer::Picture{};
}

// After every run of the UI loop: the title names the shown session's host
// and user, and an alert the screen puts up is printed once.
class SessionWatch {
 public:
  SessionWatch(gtk::GtkDesktopWindow& window, SessionManager* sessions) : window_(window), sessions_(sessions) {}

  void Look() {
    auto session = sessions_ ? ShownSession(*sessions_) : nullptr;
    std::string title(dtext::kWindowTitle);
    if (session) {
      title = session->UserName().empty()
                  ? fmt::format(fmt::runtime(dtext::kHostTitleFormat), session->Host())
                  : fmt::format(fmt::runtime(dtext::kSessionTitleFormat), session->UserName(), session->Host());
    }
    window_.SetTitle(title);
    auto screen = session ? RemoteControlScreen::Of(*session) : nullptr;
    KorviAlertView* alert = screen ? screen->CurrentAlert() : nullptr;
    std::string shown;
    if (alert) {
      std::string message = alert->Message().value_or("");
      std::replace(message.begin(), message.end(), '\n', ' ');
      shown = fmt::format(fmt::runtime(dtext::kAlertLineFormat), alert->Title().value_or(""), message);
    }
    if (alert && (alert != alert_ || shown != shown_)) {
      std::printf("%s\n", shown.c_str());
      std::fflush(stdout);
    }
    alert_ = alert;
    shown_ = std::move(shown);
  }

 private:
  gtk::GtkDesktopWindow& window_;
  SessionManager* sessions_;
  const KorviAlertView* alert_ = nullptr;
  std::string shown_;
};

void WriteScreen(const RCLayer::Picture& screen, const std::filesystem::path& output, const char* when) {
  try {
    screen.WritePng(output);
    std::printf("screen %s written to %s (%dx%d)\n", when, std::filesystem::absolute(output).c_str(), screen.Width(),
                screen.Height());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "korvi: the screen could not be written to %s: %s\n", output.c_str(), e.what());
  }
  std::fflush(stdout);
}

// The registration of this program on the desktop session, made by the hand-over check.
std::unique_ptr<DesktopInstance>& RunningInstance() {
  static std::unique_ptr<DesktopInstance> instance;
  return instance;
}

// Off-host links (a console's page opening another site) go to the user's
// browser through GIO's launcher: web addresses only, never a program of the
// link's choosing, never a shell.
bool OpenInBrowser(const std::string& url) {
  gchar* scheme = g_uri_parse_scheme(url.c_str());
  const bool web = scheme && (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0);
  g_free(scheme);
  if (!web) return false;
  GError* error = nullptr;
  const bool opened = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
  if (!opened) {
    std::fprintf(stderr, "korvi: the browser could not be started: %s\n", error ? error->message : "unknown failure");
    g_clear_error(&error);
  }
  return opened;
}

int Run(const DesktopRunRequest& request) {
  gtk::WebKitWebView::InstallAsFactory();
  // Host sessions show the remote-control screen in the window.
  HostSession::SetScreenFactory(std::make_shared<RemoteControlScreenFactory>());
  gtk::GtkMainLoopBridge bridge(*request.loop);
  request.window->SetFrame(ui::Rect(0, 0, dtext::kWindowWidth, dtext::kWindowHeight));
  gtk::DesktopApplication application;
  gtk::GtkDesktopWindow window(bridge, application.Gtk(), request.window, std::string(dtext::kWindowTitle));
  if (request.root) {
    gtk::AddTabPages({window, *request.root, request.sessions});
  } else {
    window.AddPage("main", std::string(dtext::kWindowTitle), gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  }
  SessionWatch sessionWatch(window, request.sessions);
  bridge.AddAfterRunHandler([&sessionWatch] { sessionWatch.Look(); });
  // Alerts and share sheets the screens present become the desktop's dialogs.
  gtk::GtkModalPresenter modals(bridge, request.window, window.Widget());
  bridge.AddAfterRunHandler([&modals] { modals.Sync(); });
  // The app's own alerts and prompts are dialogs too, not boxes over the screen.
  gtk::AlertViewDialogs alerts(GTK_WINDOW(window.Widget()), [&bridge] { bridge.Wake(); });
  // A web console's page puts its console's questions in dialogs itself.
  alerts.SetShownElsewhere(
      [](const KorviAlertView& alert) { return dynamic_cast<const KorviWebViewController*>(alert.Parent()) != nullptr; });
  bridge.AddAfterRunHandler([&alerts] { alerts.Sync(); });
  if (request.onEndRequestReady) request.onEndRequestReady([quit = window.QuitCall()] { quit->Schedule(); });
  // Links a later `korvi LINK` hands over open here, as the system opens them.
  if (auto& instance = RunningInstance()) {
    instance->OnLink([&request, &bridge](const std::string& link) {
      if (!request.app->OpenUrlBySystem(link)) std::fprintf(stderr, "korvi: the launch link could not be opened\n");
      bridge.Wake();
    });
    instance->OnActivate([widget = window.Widget()] { gtk_window_present(GTK_WINDOW(widget)); });
  }
  // The system's opener: a link of the program's own scheme comes back to
  // the program, on a later turn, as the desktop would hand it over; web
  // addresses go to the browser; nothing else opens.
  request.app->SetUrlOpener([app = request.app, loop = request.loop](const std::string& url) {
    gchar* scheme = g_uri_parse_scheme(url.c_str());
    const bool own = scheme && g_ascii_strcasecmp(scheme, gtk::kLinkScheme) == 0;
    g_free(scheme);
    if (!own) return OpenInBrowser(url);
    loop->Post([app, url] {
      if (!app->OpenUrlBySystem(url)) std::fprintf(stderr, "korvi: the launch link could not be opened\n");
    });
    return true;
  });

  if (!request.link.empty() && !request.app->OpenUrlBySystem(request.link)) {
    std::fprintf(stderr, "korvi: the launch link could not be opened\n");
    return text::kExitLinkRefused;
  }
  if (!request.link.empty()) {
    // The link's screen is built as the link opens; the window shows it from
    // the first turn on.
    bridge.RunNow();
    if (!(request.sessions && ShownSession(*request.sessions))) {
      std::fprintf(stderr, "korvi: %s\n", dtext::kNoRemoteScreen.data());
      std::fflush(stderr);
    }
  }
  // The screen is looked at now and then for the output file only.
  ScreenSettleWatch watch(text::kSettleTime);
  RCLayer::Picture last;
  guint look = 0;
  struct Looker {
    SessionManager* sessions;
    ScreenSettleWatch* watch;
    RCLayer::Picture* last;
    const std::filesystem::path* output;
  } looker{request.sessions, &watch, &last, request.output ? &*request.output : nullptr};
  if (request.output) {
    // Below the window's own work and drawing: on a slow machine or a large
    // screen a look can take longer than its period, and at the default
    // priority it would then keep the window from ever drawing.
    look = g_timeout_add_full(
        G_PRIORITY_LOW, guint(text::kLookPeriod.count()),
        +[](gpointer data) -> gboolean {
          auto* l = static_cast<Looker*>(data);
          // The frame buffer counts what it draws: a look copies nothing.
          const std::optional<uint64_t> changes = ScreenChanges(l->sessions);
          if (changes) *l->last = ScreenPicture(l->sessions);
          if (l->watch->Look(changes, ScreenSettleWatch::Clock::now())) WriteScreen(*l->last, *l->output, "settled,");
          return G_SOURCE_CONTINUE;
        },
        &looker, nullptr);
  }
  // Passwords kept in the file because no secret service answered are said
  // in the window too, by a notice in its header bar.
  gtk::GtkWindowNotice notice(window.Widget());
  CredentialStorage::WatchFileFallback(notice.Teller(std::string(credential_choice::kFileFallbackNotice)));
  // The window opens at the size the user last gave it, and keeps the size
  // it closes at.
  const std::shared_ptr<UserDefaults> store = UserDefaults::Standard();
  if (const auto size = gtk::RememberedWindowSize(*store)) window.SetOpeningSize(size->width, size->height);
  window.Run();
  CredentialStorage::WatchFileFallback({});
  gtk::WindowSize closedAt;
  window.CurrentSize(closedAt.width, closedAt.height);
  gtk::RememberWindowSize(*store, closedAt);
  if (look != 0) g_source_remove(look);
  if (request.output && !last.IsEmpty()) WriteScreen(last, *request.output, "at the end");
  bridge.RunNow();
  ui::WebView::SetFactory({});
  HostSession::SetScreenFactory(nullptr);
  request.app->SetUrlOpener({});
  // The window is gone: a later program starts on its own.
  RunningInstance().reset();
  return text::kExitOk;
}

}  // namespace

bool HandOver(const std::string& link) {
  // Without a display there is no desktop session to share.
  if (!g_getenv("DISPLAY") && !g_getenv("WAYLAND_DISPLAY")) return false;
  auto& instance = RunningInstance();
  instance = std::make_unique<DesktopInstance>(AppDataFolder());
  if (!instance->IsRemote()) return false;
  if (link.empty()) {
    instance->Activate();
    std::printf("%s\n", dtext::kShownRunning.data());
  } else {
    instance->HandOver(link);
    std::printf("%s\n", dtext::kHandedOver.data());
  }
  std::fflush(stdout);
  instance.reset();
  return true;
}

DesktopRunner GtkDesktop() { return DesktopRunner{&HandOver, [] { return gtk::OpenDesktop(gtk::kProgramName); }, &Run}; }

}  // namespace korvi
