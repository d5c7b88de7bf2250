#include "app/desktop/run/DesktopRun.h"

#include <gio/gio.h>

#include <cstdio>
#include <map>

#include "app/frontend/remotescreen/RemoteControlScreen.h"
#include "app/frontend/remoteview/RemoteControlView.h"
#include "app/frontend/screen/RemoteFrameBuffer.h"
#include "app/shell/sessions/HostSession.h"
#include "app/shell/program/ProgramTexts.h"
#include "app/shell/program/ScreenSettleWatch.h"
#include "platform/appdata/AppDataFolder.h"
#include "platform/graphics/PngOutput.h"
#include "app/desktop/run/DesktopInstance.h"
#include "app/desktop/toolkit/GtkDesktopWindow.h"
#include "app/desktop/toolkit/GtkModalPresenter.h"
#include "app/desktop/screen/GtkRemoteScreenArea.h"
#include "app/desktop/webengine/WebKitWebView.h"
#include "remotecontrol/input/InputController.h"

namespace korvi {

namespace {

namespace text = program_text;
// The window's title.
constexpr const char* kWindowTitle = "Korvi";
// A desktop window starts at this size (the UI layer's window starts at the
// size of a phone's screen); the user may resize it.
constexpr double kWindowWidth = 1024;
constexpr double kWindowHeight = 768;
// Said when a link's session has no remote-control screen the window can show.
constexpr const char* kNoRemoteScreen = "the session has no remote-control screen to show";
// Said by a later program that found one running with the same settings.
constexpr const char* kHandedOver = "The link went to the Korvi that runs already.";
constexpr const char* kShownRunning = "Korvi runs already; its window is shown.";

// The remote-control views of the window, each drawn by a screen area.
class RemoteScreens {
 public:
  explicit RemoteScreens(gtk::GtkMainLoopBridge& bridge) : bridge_(bridge) {}

  GtkWidget* WidgetFor(ui::View& view) {
    auto* remote = dynamic_cast<RemoteControlView*>(&view);
    if (!remote) return nullptr;
    std::weak_ptr<ui::View> weak = remote->shared_from_this();
    gtk::GtkRemoteScreenArea::Bindings bindings;
    bindings.layer = &remote->ScreenLayer();
    bindings.gestureView = remote;
    // The layer draws host pixels into the content view, which zooming scales.
    bindings.toView = [remote](double x, double y) { return remote->ContentView()->ConvertPointTo({x, y}, remote); };
    bindings.keys = [weak](bool release, const KeyCode& code) {
      auto view = weak.lock();
      auto* remoteView = view ? static_cast<RemoteControlView*>(view.get()) : nullptr;
      InputController* input = remoteView ? remoteView->GetInputController().get() : nullptr;
      if (!input || remoteView->ViewOnly()) return;
      SendToController(*input)(release, code);
    };
    areas_[&view] = std::make_unique<gtk::GtkRemoteScreenArea>(bridge_, std::move(bindings));
    views_[&view] = weak;
    return areas_[&view]->Widget();
  }

  bool Any() const { return !views_.empty(); }

  // The newest remote screen's layer as drawn, or an empty image.
  graphics::Image Snapshot() {
    for (auto it = views_.begin(); it != views_.end();) {
      if (it->second.expired()) {
        areas_.erase(it->first);
        it = views_.erase(it);
      } else {
        ++it;
      }
    }
    if (views_.empty()) return {};
    auto view = views_.rbegin()->second.lock();
    auto* remote = static_cast<RemoteControlView*>(view.get());
    // Nothing to show before the host's first desktop arrives.
    if (!remote->GetFrameBuffer() || !remote->GetFrameBuffer()->Context()) return {};
    return remote->ScreenLayer().Snapshot();
  }

 private:
  gtk::GtkMainLoopBridge& bridge_;
  std::map<const ui::View*, std::unique_ptr<gtk::GtkRemoteScreenArea>> areas_;
  std::map<const ui::View*, std::weak_ptr<ui::View>> views_;
};

void WriteScreen(const graphics::Image& screen, const std::filesystem::path& output, const char* when) {
  try {
    graphics::WritePngFile(screen, output);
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
  request.window->SetFrame(ui::Rect(0, 0, kWindowWidth, kWindowHeight));
  gtk::GtkDesktopWindow window(bridge, request.window, kWindowTitle);
  window.Mirror().SetWidgetFactory([&screens](ui::View& view) { return screens.WidgetFor(view); });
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
    if (screens.Snapshot().IsEmpty() && !screens.Any()) {
      std::fprintf(stderr, "korvi: %s\n", kNoRemoteScreen);
      std::fflush(stderr);
    }
  }
  // The screen is looked at now and then for the output file only.
  ScreenSettleWatch watch(text::kSettleTime);
  graphics::Image last;
  guint look = 0;
  struct Looker {
    RemoteScreens* screens;
    ScreenSettleWatch* watch;
    graphics::Image* last;
    const std::filesystem::path* output;
  } looker{&screens, &watch, &last, request.output ? &*request.output : nullptr};
  if (request.output) {
    look = g_timeout_add(
        guint(text::kLookPeriod.count()),
        +[](gpointer data) -> gboolean {
          auto* l = static_cast<Looker*>(data);
          graphics::Image shown = l->screens->Snapshot();
          if (!shown.IsEmpty()) *l->last = shown;
          if (l->watch->Look(shown, ScreenSettleWatch::Clock::now())) WriteScreen(shown, *l->output, "settled,");
          return G_SOURCE_CONTINUE;
        },
        &looker);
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
    std::printf("%s\n", kShownRunning);
  } else {
    instance->HandOver(link);
    std::printf("%s\n", kHandedOver);
  }
  std::fflush(stdout);
  instance.reset();
  return true;
}

DesktopRunner GtkDesktop() { return DesktopRunner{&HandOver, [] { return gtk::OpenDesktop(); }, &Run}; }

}  // namespace korvi
