#include "app/desktop/toolkit/GtkDesktopWindow.h"

#include <algorithm>

namespace korvi::gtk {

bool OpenDesktop() { return gtk_init_check(); }

GtkDesktopWindow::GtkDesktopWindow(GtkMainLoopBridge& bridge, std::shared_ptr<ui::Window> window,
                                   const std::string& title)
    : bridge_(bridge),
      uiWindow_(window),
      mirror_(bridge, window),
      dock_(bridge),
      window_(gtk_window_new()),
      loop_(g_main_loop_new(nullptr, FALSE)),
      quit_(std::make_shared<GtkIdleCall>([this] { g_main_loop_quit(loop_); })) {
  g_object_ref_sink(window_);
  gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
  const ui::Rect frame = uiWindow_->Frame();
  gtk_window_set_default_size(GTK_WINDOW(window_), std::max(1, int(frame.size.width)), std::max(1, int(frame.size.height)));
  // The mirror's container asks for the UI window's whole size; inside a
  // scrolled window without scroll bars it asks the window for nothing, so
  // the user can make the window smaller too, and the container then takes
  // the new size.
  holder_ = gtk_scrolled_window_new();
  g_object_ref_sink(holder_);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(holder_), GTK_POLICY_EXTERNAL, GTK_POLICY_EXTERNAL);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(holder_), mirror_.Widget());
  gtk_widget_set_vexpand(holder_, TRUE);
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_append(GTK_BOX(column), holder_);
  gtk_box_append(GTK_BOX(column), dock_.Widget());
  gtk_window_set_child(GTK_WINDOW(window_), column);
  bridge_.AddAfterRunHandler([this] {
    mirror_.Sync();
    dock_.Sync();
  });
  g_signal_connect(window_, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer data) -> gboolean {
                     auto* self = static_cast<GtkDesktopWindow*>(data);
                     self->closed_ = true;
                     g_main_loop_quit(self->loop_);
                     return FALSE;
                   }),
                   this);
  // The user resizing the window resizes the UI layer's window, which lays
  // its screens out anew: the holder's visible size is the window's content.
  for (GtkAdjustment* adjustment : {gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(holder_)),
                                    gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(holder_))}) {
    g_signal_connect(adjustment, "notify::page-size", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                       static_cast<GtkDesktopWindow*>(data)->FollowSize();
                     }),
                     this);
  }
}

GtkDesktopWindow::~GtkDesktopWindow() {
  quit_->Cancel();
  g_signal_handlers_disconnect_matched(window_, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
  for (GtkAdjustment* adjustment : {gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(holder_)),
                                    gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(holder_))}) {
    g_signal_handlers_disconnect_matched(adjustment, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
  }
  g_object_unref(holder_);
  if (!closed_) gtk_window_destroy(GTK_WINDOW(window_));
  g_object_unref(window_);
  g_main_loop_unref(loop_);
}

void GtkDesktopWindow::FollowSize() {
  const int width = int(gtk_adjustment_get_page_size(gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(holder_))));
  const int height = int(gtk_adjustment_get_page_size(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(holder_))));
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
