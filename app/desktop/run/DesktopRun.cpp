#include "app/desktop/run/DesktopRun.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include <fmt/format.h>

#include "app/frontend/remotescreen/RemoteControlScreen.h"
#include "app/frontend/remoteview/RemoteControlView.h"
#include "app/frontend/screen/RemoteFrameBuffer.h"
#include "app/shell/sessions/HostSession.h"
#include "app/shell/sessions/SessionManager.h"
#include "CommonControls/alert/KorviAlertView.h"
#include "app/desktop/run/DesktopTexts.h"
#include "app/shell/program/ProgramTexts.h"
#include "app/shell/program/ScreenSettleWatch.h"
#include "platform/appdata/AppDataFolder.h"
#include "platform/graphics/PngOutput.h"
#include "app/desktop/run/DesktopInstance.h"
#include "app/desktop/toolkit/GtkDesktopWindow.h"
#include "app/desktop/toolkit/GtkModalPresenter.h"
#include "app/desktop/screen/GtkRemoteScreenArea.h"
#include "app/desktop/webengine/WebKitWebView.h"
#include "app/frontend/keys/KeyStrokeSender.h"
#include "remotecontrol/input/InputController.h"

namespace korvi {

namespace {

namespace text = program_text;
namespace dtext = desktop_text;

// The remote-control views of the window, each drawn by a screen area.
class RemoteScreens {
 public:
  explicit RemoteScreens(gtk::GtkMainLoopBridge& bridge) : bridge_(bridge) {
    // A fit, a resize or the user's zoom changes the remote view's zoom
    // during a run of the UI loop; the pictures follow after it.
    bridge_.AddAfterRunHandler([this] {
      Forget();
      for (auto& [view, area] : areas_) area->FollowZoom();
    });
  }

  GtkWidget* WidgetFor(ui::View& view) {
    auto* remote = dynamic_cast<RemoteControlView*>(&view);
    if (!remote) return nullptr;
    // The area holds the view weakly: the session may end, and its view go,
    // before the window lets go of the area.
    const auto shared = std::static_pointer_cast<RemoteControlView>(remote->shared_from_this());
    const std::weak_ptr<RemoteControlView> weak = shared;
    gtk::GtkRemoteScreenArea::Bindings bindings;
    bindings.layer = remote->SharedScreenLayer();
    bindings.gestureView = std::weak_ptr<ui::View>(shared);
    bindings.zoomView = std::weak_ptr<ui::ScrollView>(shared);
    // The layer draws host pixels into the content view, which zooming scales.
    bindings.toView = [weak](double x, double y) {
      const auto view = weak.lock();
      return view ? view->ContentView()->ConvertPointTo({x, y}, view.get()) : ui::Point{x, y};
    };
    // Modifiers latched on the on-screen keys are held around the next key
    // typed on the keyboard, as around an on-screen key, then let go.
    auto latchedFor = std::make_shared<std::optional<KeyCode>>();
    bindings.keys = [weak, latchedFor](bool release, const KeyCode& code) {
      const auto view = weak.lock();
      InputController* input = view ? view->GetInputController().get() : nullptr;
      if (!input || view->ViewOnly()) return;
      KeyStrokeSender* strokes = view->GetKeyStrokeSender().get();
      if (!release && strokes && !latchedFor->has_value() && !IsModifierKey(code)) {
        strokes->PressModifiers(false, nullptr);
        *latchedFor = code;
      }
      SendToController(*input)(release, code);
      if (release && strokes && *latchedFor == code) {
        strokes->PressModifiers(true, nullptr);
        strokes->ResetSources();
        latchedFor->reset();
      }
    };
    // The mouse goes to the host as a mouse: moves, buttons and the wheel.
    bindings.hover = [weak](ui::Point inView) {
      const auto view = weak.lock();
      return view && view->HoverPointerTo(inView);
    };
    bindings.button = [weak](ui::Point inView, PointerButton button, bool down) {
      const auto view = weak.lock();
      return view && view->PressMouseButton(button, down, inView);
    };
    bindings.wheel = [weak](ui::Point inView, double dy) {
      const auto view = weak.lock();
      // Scrolling down turns the wheel towards the user.
      return view && view->HoverPointerTo(inView) && view->TurnWheel(-dy);
    };
    areas_[&view] = std::make_unique<gtk::GtkRemoteScreenArea>(bridge_, std::move(bindings));
    views_[&view] = std::weak_ptr<ui::View>(shared);
    return areas_[&view]->Widget();
  }

  bool Any() const { return !views_.empty(); }

  // The newest remote screen's change count (its frame buffer's), or nothing
  // before the host's first desktop arrives.
  std::optional<uint64_t> Changes() {
    RemoteControlView* remote = Newest();
    if (!remote) return std::nullopt;
    return remote->GetFrameBuffer()->ChangeCount();
  }

  // The newest remote screen's layer as drawn, held without a copy, or an
  // empty picture.
  RCLayer::Picture Picture() {
    RemoteControlView* remote = Newest();
    if (!remote) return {};
    return remote->ScreenLayer().CurrentPicture();
  }

 private:
  // The newest remote screen's view, once the host's first desktop arrived.
  RemoteControlView* Newest() {
    Forget();
    if (views_.empty()) return nullptr;
    auto view = views_.rbegin()->second.lock();
    auto* remote = static_cast<RemoteControlView*>(view.get());
    if (!remote || !remote->GetFrameBuffer() || !remote->GetFrameBuffer()->Context()) return nullptr;
    return remote;
  }

  // Drops the areas of views that are gone (each holds its view by address).
  void Forget() {
    for (auto it = views_.begin(); it != views_.end();) {
      if (it->second.expired()) {
        areas_.erase(it->first);
        it = views_.erase(it);
      } else {
        ++it;
      }
    }
  }

  gtk::GtkMainLoopBridge& bridge_;
  std::map<const ui::View*, std::unique_ptr<gtk::GtkRemoteScreenArea>> areas_;
  std::map<const ui::View*, std::weak_ptr<ui::View>> views_;
};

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
    if (alert != alert_) alertFocused_ = false;
    // An alert with one button (OK) takes the keyboard once it shows, so
    // Enter answers it; a prompt keeps the focus on its fields.
    if (alert && !alertFocused_ && alert->CancelButton() && alert->OtherButtons().empty() &&
        alert->Style() == kAlertStylePlain) {
      GtkWidget* button = window_.Mirror().WidgetFor(*alert->CancelButton());
      alertFocused_ = button && gtk_widget_get_mapped(button) && gtk_widget_grab_focus(button);
    }
    alert_ = alert;
    shown_ = std::move(shown);
  }

 private:
  gtk::GtkDesktopWindow& window_;
  SessionManager* sessions_;
  const KorviAlertView* alert_ = nullptr;
  bool alertFocused_ = false;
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
  RemoteScreens screens(bridge);
  request.window->SetFrame(ui::Rect(0, 0, dtext::kWindowWidth, dtext::kWindowHeight));
  gtk::GtkDesktopWindow window(bridge, request.window, std::string(dtext::kWindowTitle));
  window.Mirror().SetWidgetFactory([&screens](ui::View& view) { return screens.WidgetFor(view); });
  SessionWatch sessionWatch(window, request.sessions);
  bridge.AddAfterRunHandler([&sessionWatch] { sessionWatch.Look(); });
  // Alerts and share sheets the screens present become the desktop's dialogs.
  gtk::GtkModalPresenter modals(bridge, request.window, window.Widget());
  bridge.AddAfterRunHandler([&modals] { modals.Sync(); });
  if (request.onEndRequestReady) request.onEndRequestReady([quit = window.QuitCall()] { quit->Schedule(); });
  // Links a later `korvi LINK` hands over open here, as the system opens them.
  if (auto& instance = RunningInstance()) {
    instance->OnLink([&request, &bridge](const std::string& link) {
      if (!request.app->OpenUrlBySystem(link)) std::fprintf(stderr, "korvi: the launch link could not be opened\n");
      bridge.Wake();
    });
    instance->OnActivate([widget = window.Widget()] { gtk_window_present(GTK_WINDOW(widget)); });
  }
  request.app->SetUrlOpener(&OpenInBrowser);

  if (!request.link.empty() && !request.app->OpenUrlBySystem(request.link)) {
    std::fprintf(stderr, "korvi: the launch link could not be opened\n");
    return text::kExitLinkRefused;
  }
  if (!request.link.empty()) {
    // The link's screen is built as the link opens; the window shows it from
    // the first turn on.
    bridge.RunNow();
    if (screens.Picture().IsEmpty() && !screens.Any()) {
      std::fprintf(stderr, "korvi: %s\n", dtext::kNoRemoteScreen.data());
      std::fflush(stderr);
    }
  }
  // The screen is looked at now and then for the output file only.
  ScreenSettleWatch watch(text::kSettleTime);
  RCLayer::Picture last;
  guint look = 0;
  struct Looker {
    RemoteScreens* screens;
    ScreenSettleWatch* watch;
    RCLayer::Picture* last;
    const std::filesystem::path* output;
  } looker{&screens, &watch, &last, request.output ? &*request.output : nullptr};
  if (request.output) {
    // Below the window's own work and drawing: on a slow machine or a large
    // screen a look can take longer than its period, and at the default
    // priority it would then keep the window from ever drawing.
    look = g_timeout_add_full(
        G_PRIORITY_LOW, guint(text::kLookPeriod.count()),
        +[](gpointer data) -> gboolean {
          auto* l = static_cast<Looker*>(data);
          // The frame buffer counts what it draws: a look copies nothing.
          const std::optional<uint64_t> changes = l->screens->Changes();
          if (changes) *l->last = l->screens->Picture();
          if (l->watch->Look(changes, ScreenSettleWatch::Clock::now())) WriteScreen(*l->last, *l->output, "settled,");
          return G_SOURCE_CONTINUE;
        },
        &looker, nullptr);
  }
  window.Run();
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

DesktopRunner GtkDesktop() { return DesktopRunner{&HandOver, [] { return gtk::OpenDesktop(); }, &Run}; }

}  // namespace korvi
