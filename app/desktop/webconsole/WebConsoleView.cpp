/*
 * Builds the page's widgets once, then keeps them in step with the presenter. Clicks on the bar go
 * to the presenter and change nothing here; what they lead to comes back through its events, which
 * swap the web view in the slot, set the title, switch Reload and Stop, or show and withdraw
 * questions. The web view's widget is only borrowed for the slot.
 */
#include "app/desktop/webconsole/WebConsoleView.h"

#include "app/desktop/toolkit/GtkNativeView.h"
#include "app/desktop/webconsole/WebConsolePageTexts.h"

namespace korvi::gtk {

namespace page = webconsole_page;

namespace {

// The name doubles as the accessible label, since a button with only an icon has no text to be
// read out.
GtkWidget* IconButton(const char* icon, const char* name) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon);
  gtk_widget_add_css_class(button, "flat");
  gtk_widget_set_tooltip_text(button, name);
  gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL, name, -1);
  return button;
}

}  // namespace

struct WebConsoleView::Signals {
  static void Back(GtkButton*, gpointer self) { static_cast<WebConsoleView*>(self)->presenter_.Back(); }
  static void Reload(GtkButton*, gpointer self) { static_cast<WebConsoleView*>(self)->presenter_.Reload(); }
  static void Stop(GtkButton*, gpointer self) { static_cast<WebConsoleView*>(self)->presenter_.Stop(); }
};

WebConsoleView::WebConsoleView(WebConsolePagePresenter& presenter) : presenter_(presenter) {
  // Sinking the floating reference makes it this object's own, so the box outlives its removal
  // from a parent until the destructor's unref.
  root_ = g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, page::kRowPadding);
  gtk_widget_set_margin_start(bar, page::kRowPadding);
  gtk_widget_set_margin_end(bar, page::kRowPadding);
  gtk_widget_set_margin_top(bar, page::kRowPadding);
  gtk_widget_set_margin_bottom(bar, page::kRowPadding);
  GtkWidget* back = IconButton(page::kBackIcon, page::kBackName);
  title_ = gtk_label_new(nullptr);
  gtk_widget_add_css_class(title_, "heading");
  gtk_label_set_wrap(GTK_LABEL(title_), TRUE);
  // A long name without spaces may break inside a word instead of forcing the bar wider.
  gtk_label_set_wrap_mode(GTK_LABEL(title_), PANGO_WRAP_WORD_CHAR);
  gtk_widget_set_hexpand(title_, TRUE);
  reload_ = IconButton(page::kReloadIcon, page::kReloadName);
  stop_ = IconButton(page::kStopIcon, page::kStopName);
  g_signal_connect(back, "clicked", G_CALLBACK(&Signals::Back), this);
  g_signal_connect(reload_, "clicked", G_CALLBACK(&Signals::Reload), this);
  g_signal_connect(stop_, "clicked", G_CALLBACK(&Signals::Stop), this);
  gtk_box_append(GTK_BOX(bar), back);
  gtk_box_append(GTK_BOX(bar), title_);
  gtk_box_append(GTK_BOX(bar), reload_);
  gtk_box_append(GTK_BOX(bar), stop_);
  gtk_box_append(GTK_BOX(root_), bar);
  gtk_box_append(GTK_BOX(root_), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));
  slot_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_vexpand(slot_, TRUE);
  gtk_widget_set_hexpand(slot_, TRUE);
  gtk_box_append(GTK_BOX(root_), slot_);

  opened_ = presenter_.Opened.Subscribe([this](const NoArgs&) { ShowWebView(); });
  closed_ = presenter_.Closed.Subscribe([this](const NoArgs&) {
    prompts_.Close();
    ShowWebView();
  });
  loading_ = presenter_.LoadingChanged.Subscribe([this](const NoArgs&) { Refresh(); });
  // The window is looked up at each question, because the root has no parent yet while this
  // constructor runs.
  prompt_ = presenter_.Prompt.Subscribe([this](const WebConsolePrompt& p) { prompts_.Ask(WindowOf(root_), p); });
  withdrawn_ = presenter_.PromptWithdrawn.Subscribe([this](const NoArgs&) { prompts_.Close(); });
  // Picks up a console that was opened before the subscriptions existed.
  ShowWebView();
}

WebConsoleView::~WebConsoleView() {
  // The handlers capture this object, so they end before the widgets they touch go.
  opened_.Close();
  closed_.Close();
  loading_.Close();
  prompt_.Close();
  withdrawn_.Close();
  prompts_.Close();
  // The web view's widget belongs to its view, which outlives this page.
  if (shown_ != nullptr) gtk_box_remove(GTK_BOX(slot_), shown_);
  if (GtkWidget* parent = gtk_widget_get_parent(root_)) {
    // A stack keeps a page record per child, which its own remove call clears along with the
    // widget.
    if (GTK_IS_STACK(parent)) gtk_stack_remove(GTK_STACK(parent), root_);
    else gtk_widget_unparent(root_);
  }
  g_object_unref(root_);
}

void WebConsoleView::ShowWebView() {
  GtkWidget* wanted = nullptr;
  // The cast gives null for no web view and for one without a native widget alike; either empties
  // the slot.
  if (auto* native = dynamic_cast<IGtkNativeView*>(presenter_.WebView())) wanted = native->NativeWidget();
  if (wanted != shown_) {
    if (shown_ != nullptr) gtk_box_remove(GTK_BOX(slot_), std::exchange(shown_, nullptr));
    // A box takes only a widget without a parent. One still placed elsewhere is left there and
    // shown_ stays null, so the next call tries again.
    if (wanted != nullptr && gtk_widget_get_parent(wanted) == nullptr) {
      gtk_widget_set_vexpand(wanted, TRUE);
      gtk_widget_set_hexpand(wanted, TRUE);
      gtk_box_append(GTK_BOX(slot_), wanted);
      shown_ = wanted;
    }
  }
  gtk_label_set_text(GTK_LABEL(title_), presenter_.Name().c_str());
  Refresh();
}

// Loading gives Stop on and Reload off; open and idle gives the reverse; with nothing open or
// loading, both are off.
void WebConsoleView::Refresh() {
  const bool loading = presenter_.Loading();
  gtk_widget_set_sensitive(stop_, loading);
  gtk_widget_set_sensitive(reload_, presenter_.IsOpen() && !loading);
}

}  // namespace korvi::gtk
