#include "app/desktop/toolkit/GtkDesktopWindow.h"

#include <algorithm>

namespace korvi::gtk {

bool OpenDesktop() { return gtk_init_check(); }

GtkDesktopWindow::GtkDesktopWindow(GtkMainLoopBridge& bridge, std::shared_ptr<ui::Window> window,
                                   const std::string& title)
    : bridge_(bridge),
      uiWindow_(window),
      mirror_(bridge, window),
      window_(gtk_window_new()),
      loop_(g_main_loop_new(nullptr, FALSE)),
      quit_(std::make_shared<GtkIdleCall>([this] { g_main_loop_quit(loop_); })) {
  g_object_ref_sink(window_);
  gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
  const ui::Rect frame = uiWindow_->Frame();
  gtk_window_set_default_size(GTK_WINDOW(window_), std::max(1, int(frame.size.width)), std::max(1, int(frame.size.height)));
  gtk_window_set_child(GTK_WINDOW(window_), mirror_.Widget());
  bridge_.AddAfterRunHandler([this] { mirror_.Sync(); });
  g_signal_connect(window_, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer data) -> gboolean {
                     auto* self = static_cast<GtkDesktopWindow*>(data);
                     self->closed_ = true;
                     g_main_loop_quit(self->loop_);
                     return FALSE;
                   }),
                   this);
  // The user resizing the window resizes the UI layer's window, which lays
  // its screens out anew.
  for (const char* property : {"notify::default-width", "notify::default-height"}) {
    g_signal_connect(window_, property, G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                       static_cast<GtkDesktopWindow*>(data)->FollowSize();
                     }),
                     this);
  }
}

GtkDesktopWindow::~GtkDesktopWindow() {
  quit_->Cancel();
  g_signal_handlers_disconnect_matched(window_, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
  if (!closed_) gtk_window_destroy(GTK_WINDOW(window_));
  g_object_unref(window_);
  g_main_loop_unref(loop_);
}

void GtkDesktopWindow::FollowSize() {
  int width = 0, height = 0;
  gtk_window_get_default_size(GTK_WINDOW(window_), &width, &height);
  if (width <= 0 || height <= 0) return;
  const ui::Rect frame = uiWindow_->Frame();
  if (int(frame.size.width) == width && int(frame.size.height) == height) return;
  uiWindow_->SetFrame(ui::Rect(frame.origin.x, frame.origin.y, width, height));
  bridge_.Wake();
}

void GtkDesktopWindow::SetTitle(const std::string& title) {
  const char* shown = gtk_window_get_title(GTK_WINDOW(window_));
  if (!shown || title != shown) gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
}

void GtkDesktopWindow::Run() {
  bridge_.RunNow();
  gtk_window_present(GTK_WINDOW(window_));
  g_main_loop_run(loop_);
}

}  // namespace korvi::gtk
