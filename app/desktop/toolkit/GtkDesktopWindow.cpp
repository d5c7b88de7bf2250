/*
 * Builds the window around a stack of pages and keeps the page shown equal to the UI layer's
 * selected tab. A page change in GTK reaches PageShown, which selects the tab and wakes the
 * bridge; a tab change in the UI layer reaches FollowSelectedTab after the bridge's run, which
 * moves the stack. The following_ flag keeps the second way from setting off the first. Page and
 * tab are matched by position alone, so the order of the AddPage calls decides which tab a page
 * stands for.
 */
#include "app/desktop/toolkit/GtkDesktopWindow.h"

#include <algorithm>
#include <string>

#include "app/desktop/toolkit/SoftwareGlAvoidance.h"

namespace korvi::gtk {

namespace {

// Alt and a digit show the page of that tab (1 the first), as in other
// tabbed desktop apps; pages past the ninth have no key.
constexpr int kMaxPageKeys = 9;

// The tabs' buttons in the header bar: no least width, a little room
// around each name.
constexpr const char* kTabSwitcherClass = "korvi-tabs";
constexpr const char* kTabSwitcherStyle = ".korvi-tabs > button { min-width: 0; padding-left: 6px; padding-right: 6px; }";

ui::TabBarController* TabsOf(const ui::Window& window) {
  return dynamic_cast<ui::TabBarController*>(window.RootViewController());
}

}  // namespace

bool OpenDesktop(const char* programName) {
  // Before the display opens: the windows' class is made from it.
  g_set_prgname(programName);
  // gtk_init_check reports a missing display as false, where gtk_init would end the program.
  if (!gtk_init_check()) return false;
  AvoidSoftwareGl();
  return true;
}

GtkDesktopWindow::GtkDesktopWindow(GtkMainLoopBridge& bridge, GtkApplication* app, std::shared_ptr<ui::Window> window,
                                   const std::string& title)
    : bridge_(bridge),
      uiWindow_(window),
      dock_(bridge),
      window_(gtk_application_window_new(app)),
      loop_(g_main_loop_new(nullptr, FALSE)),
      quit_(std::make_shared<GtkIdleCall>([this] { g_main_loop_quit(loop_); })) {
  // A reference of its own keeps window_ valid after the user's close has destroyed the window,
  // until the destructor lets go of it.
  g_object_ref_sink(window_);
  gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
  const ui::Rect frame = uiWindow_->Frame();
  // The size loses its fraction and is at least 1: a frame of 800.6 by 0 gives 800 by 1.
  gtk_window_set_default_size(GTK_WINDOW(window_), std::max(1, int(frame.size.width)), std::max(1, int(frame.size.height)));

  stack_ = gtk_stack_new();
  gtk_stack_set_transition_type(GTK_STACK(stack_), GTK_STACK_TRANSITION_TYPE_NONE);
  gtk_widget_set_vexpand(stack_, TRUE);
  GtkWidget* header = gtk_header_bar_new();
  GtkWidget* switcher = gtk_stack_switcher_new();
  gtk_stack_switcher_set_stack(GTK_STACK_SWITCHER(switcher), GTK_STACK(stack_));
  // Each tab's button as wide as its name (the theme makes every one at
  // least 100 wide, all as wide as the widest): the header bar, and so the
  // window, can then be narrow, even with larger text.
  if (GtkLayoutManager* layout = gtk_widget_get_layout_manager(switcher); GTK_IS_BOX_LAYOUT(layout))
    gtk_box_layout_set_homogeneous(GTK_BOX_LAYOUT(layout), FALSE);
  gtk_widget_add_css_class(switcher, kTabSwitcherClass);
  // Static, so the first window makes the provider and later windows add the same one.
  static GtkCssProvider* const tabStyle = [] {
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, kTabSwitcherStyle, -1);
    return provider;
  }();
  gtk_style_context_add_provider_for_display(gtk_widget_get_display(window_), GTK_STYLE_PROVIDER(tabStyle),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_header_bar_set_title_widget(GTK_HEADER_BAR(header), switcher);
  gtk_window_set_titlebar(GTK_WINDOW(window_), header);

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_append(GTK_BOX(column), stack_);
  gtk_box_append(GTK_BOX(column), dock_.Widget());
  gtk_window_set_child(GTK_WINDOW(window_), column);
  bridge_.AddAfterRunHandler([this] {
    FollowSelectedTab();
    dock_.Sync();
  });
  g_signal_connect(stack_, "notify::visible-child", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                     static_cast<GtkDesktopWindow*>(data)->PageShown();
                   }),
                   this);
  // Returning FALSE lets GTK's default handling go on to destroy the window; closed_ records this,
  // so that the destructor does not destroy it a second time.
  g_signal_connect(window_, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer data) -> gboolean {
                     auto* self = static_cast<GtkDesktopWindow*>(data);
                     self->closed_ = true;
                     g_main_loop_quit(self->loop_);
                     return FALSE;
                   }),
                   this);
}

GtkDesktopWindow::~GtkDesktopWindow() {
  // QuitCall shares quit_ with holders that may outlive this window. Once cancelled, it no longer
  // runs the lambda that uses loop_, which is released below.
  quit_->Cancel();
  g_signal_handlers_disconnect_matched(window_, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
  g_signal_handlers_disconnect_matched(stack_, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
  if (!closed_) gtk_window_destroy(GTK_WINDOW(window_));
  g_object_unref(window_);
  g_main_loop_unref(loop_);
}

void GtkDesktopWindow::AddPage(const std::string& name, const std::string& title, GtkWidget* page) {
  gtk_stack_add_titled(GTK_STACK(stack_), page, name.c_str(), title.c_str());
  pages_.push_back(page);
  const int number = int(pages_.size());
  if (number > kMaxPageKeys) return;
  // A key that shows the page, wherever the focus is in the window (unless
  // the widget there takes the key itself, as the remote screen does).
  const std::string trigger = "<Alt>" + std::to_string(number);
  GtkEventController* keys = gtk_shortcut_controller_new();
  gtk_shortcut_controller_set_scope(GTK_SHORTCUT_CONTROLLER(keys), GTK_SHORTCUT_SCOPE_MANAGED);
  GtkShortcutAction* action = gtk_callback_action_new(
      +[](GtkWidget*, GVariant*, gpointer data) -> gboolean {
        // The page's parent is the stack, so the page is all the data the callback needs. The
        // change emits notify::visible-child, so the key reaches PageShown just as a click on the
        // tab does.
        gtk_stack_set_visible_child(GTK_STACK(gtk_widget_get_parent(GTK_WIDGET(data))), GTK_WIDGET(data));
        return TRUE;
      },
      page, nullptr);
  gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(keys),
                                       gtk_shortcut_new(gtk_shortcut_trigger_parse_string(trigger.c_str()), action));
  gtk_widget_add_controller(window_, keys);
  // The stack shows its first page already inside gtk_stack_add_titled, before pages_ holds it, so
  // that PageShown finds index -1 and returns. This call repeats it with the page known as index
  // 0.
  if (pages_.size() == 1) PageShown();
}

GtkWidget* GtkDesktopWindow::ShownPage() const { return gtk_stack_get_visible_child(GTK_STACK(stack_)); }

int GtkDesktopWindow::PageIndex(GtkWidget* page) const {
  const auto it = std::find(pages_.begin(), pages_.end(), page);
  return it == pages_.end() ? -1 : int(it - pages_.begin());
}

void GtkDesktopWindow::ShowTab(int index) {
  if (index >= 0 && index < int(pages_.size())) gtk_stack_set_visible_child(GTK_STACK(stack_), pages_[std::size_t(index)]);
}

void GtkDesktopWindow::PageShown() {
  GtkWidget* page = ShownPage();
  if (!page) return;
  ui::TabBarController* tabs = TabsOf(*uiWindow_);
  const int index = PageIndex(page);
  // With tab 0 selected and page 2 shown by the user, index 2 differs from 0 and goes to
  // SelectByUser. The woken run ends in FollowSelectedTab, which finds page 2 in place, or moves
  // the stack back if the UI layer kept tab 0.
  if (following_ || !tabs || index < 0 || index == tabs->SelectedIndex()) return;
  tabs->SelectByUser(index);
  bridge_.Wake();
}

void GtkDesktopWindow::FollowSelectedTab() {
  ui::TabBarController* tabs = TabsOf(*uiWindow_);
  if (!tabs) return;
  const int index = tabs->SelectedIndex();
  // A selected tab that has no page leaves the stack as it is: with three pages, index 3 returns
  // here.
  if (index < 0 || index >= int(pages_.size()) || ShownPage() == pages_[std::size_t(index)]) return;
  // The stack emits notify::visible-child inside the call below, so PageShown must find the flag
  // already set.
  following_ = true;
  gtk_stack_set_visible_child(GTK_STACK(stack_), pages_[std::size_t(index)]);
  following_ = false;
}

void GtkDesktopWindow::SetOpeningSize(int width, int height) {
  gtk_window_set_default_size(GTK_WINDOW(window_), std::max(1, width), std::max(1, height));
}

void GtkDesktopWindow::CurrentSize(int& width, int& height) const {
  // GTK 4 updates the default size as the user resizes the window, so this is more than the size
  // first asked for.
  gtk_window_get_default_size(GTK_WINDOW(window_), &width, &height);
}

void GtkDesktopWindow::SetTitle(const std::string& title) {
  const char* shown = gtk_window_get_title(GTK_WINDOW(window_));
  // The title can be null, which must be ruled out before a std::string is compared with it.
  if (!shown || title != shown) gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
}

void GtkDesktopWindow::Run() {
  // Runs the UI loop and its after-run handlers once before the window appears, so that it opens
  // with the selected tab's page and the right keys.
  bridge_.RunNow();
  gtk_window_present(GTK_WINDOW(window_));
  g_main_loop_run(loop_);
}

}  // namespace korvi::gtk
