// A session's screen as a native page, laid out by GTK: the remote screen
// area with, over it, the status line along its top, the busy panel in its
// middle and the restore button in its corner; under it the recording's
// playback bar (icons for play and pause, the position, a slider, the speed)
// and the toolbar in a revealer, its buttons in a flow box that wraps when
// the window is narrow, its toggles showing whether they are on. Bound to
// the screen's RemoteScreenPresenter and looked at after every run of the UI
// loop. The program's help and a gateway's web sign-in page, which the
// screen presents over itself, show in windows of their own. The UI layer's window is kept as large as the remote view needs to
// be for the remote view to be as large as the area, so the screen's own
// fit to its view fits the area.
//
// Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <vector>

#include "app/desktop/dialogs/StatusPanels.h"
#include "app/desktop/screen/GtkRemoteScreenArea.h"
#include "app/desktop/toolkit/GtkMainLoopBridge.h"
#include "app/frontend/remotescreen/RemoteControlScreen.h"
#include "app/frontend/remotescreen/RemoteScreenPresenter.h"
#include "platform/ui/Window.h"

namespace korvi::gtk {

// What a session's page needs from the window around it.
struct SessionScreenParts {
  GtkMainLoopBridge* bridge = nullptr;
  // The UI layer's window, sized to the area's size.
  std::shared_ptr<ui::Window> uiWindow;
  // The help's content when the toolbar's Help is pressed (floating); none:
  // the help's window stays empty.
  GtkWidget* (*makeHelp)() = nullptr;
};

class SessionScreenView {
 public:
  SessionScreenView(const SessionScreenParts& parts, const std::shared_ptr<RemoteControlScreen>& screen);
  ~SessionScreenView();
  SessionScreenView(const SessionScreenView&) = delete;
  SessionScreenView& operator=(const SessionScreenView&) = delete;

  GtkWidget* Widget() const { return root_; }
  const RemoteControlScreen* Screen() const { return presenter_.Screen().get(); }
  // Brings the page in step with the screen.
  void Sync();

 private:
  struct Command {
    SessionScreenView* view = nullptr;
    ScreenCommand command = ScreenCommand::Back;
    GtkWidget* button = nullptr;
  };
  void BuildToolbar();
  void BuildPlaybackBar();
  void SyncToolbar(const RemoteScreenLook& look);
  void SyncPlayback(const PlaybackLook& look);
  void SyncHelp();
  void SyncWebSignIn();
  void FollowSize();
  void Acted() { parts_.bridge->Wake(); }

  SessionScreenParts parts_;
  RemoteScreenPresenter presenter_;
  std::unique_ptr<GtkRemoteScreenArea> area_;
  StatusPanels panels_;
  GtkWidget* root_ = nullptr;
  GtkWidget* overlay_ = nullptr;
  GtkWidget* status_ = nullptr;
  GtkWidget* busy_ = nullptr;
  GtkWidget* busyPanel_ = nullptr;
  GtkWidget* restore_ = nullptr;
  GtkWidget* revealer_ = nullptr;
  GtkWidget* toolbar_ = nullptr;
  std::vector<std::unique_ptr<Command>> commands_;
  // The playback bar's parts.
  GtkWidget* playback_ = nullptr;
  GtkWidget* play_ = nullptr;
  GtkWidget* pause_ = nullptr;
  GtkWidget* position_ = nullptr;
  GtkWidget* slider_ = nullptr;
  GtkWidget* speeds_ = nullptr;
  std::vector<GtkWidget*> speedButtons_;
  bool sliding_ = false;
  // The timer that looks at the position while the bar is shown.
  guint playbackLook_ = 0;
  // The help's window while the screen shows its help.
  GtkWidget* help_ = nullptr;
  // The web sign-in page's window while the screen's stack presents it.
  GtkWidget* webSignIn_ = nullptr;
  // True while the page changes its own widgets: their signals are not the user's.
  bool updating_ = false;
  RemoteScreenLook shown_;
  bool synced_ = false;
  // The area's and the remote view's sizes when the UI layer's window was
  // last resized for them.
  struct Asked {
    int width = 0, height = 0;
    double viewWidth = 0, viewHeight = 0;
    bool operator==(const Asked&) const = default;
  };
  std::optional<Asked> asked_;
};

}  // namespace korvi::gtk
