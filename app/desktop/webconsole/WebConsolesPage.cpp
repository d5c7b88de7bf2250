#include "app/desktop/webconsole/WebConsolesPage.h"

#include "app/desktop/webconsole/WebConsolePageTexts.h"
#include "platform/ui/MainLoop.h"

namespace korvi::gtk {

namespace page = webconsole_page;

WebConsolesPage::WebConsolesPage(IUrlSchemeHandler* schemes, std::function<bool()> formsAutoLogon,
                                 Elsewhere elsewhere)
    : console_(schemes, std::move(formsAutoLogon)), elsewhere_(std::move(elsewhere)) {
  listView_ = std::make_unique<WebConsoleListView>(
      list_, WebConsoleListView::Actions{[this] { OpenForm(std::nullopt, false); }, [this](int index) { Pick(index); },
                                         [this](int index) { OpenForm(index, list_.ProbeOnEdit(index)); }});
  consoleView_ = std::make_unique<WebConsoleView>(console_);
  stack_ = gtk_stack_new();
  gtk_stack_add_named(GTK_STACK(stack_), listView_->Widget(), page::kListPage);
  gtk_stack_add_named(GTK_STACK(stack_), consoleView_->Widget(), page::kConsolePage);
  if (elsewhere_.widget != nullptr) gtk_stack_add_child(GTK_STACK(stack_), elsewhere_.widget);
  Show(listView_->Widget());
  opened_ = console_.Opened.Subscribe([this](const NoArgs&) { Show(consoleView_->Widget()); });
  closed_ = console_.Closed.Subscribe([this](const NoArgs&) { ShowList(); });
  if (elsewhere_.widget != nullptr && elsewhere_.shown) {
    idle_ = ui::MainLoop::Require().AddIdleHandler([this] { FollowElsewhere(); });
  }
}

WebConsolesPage::~WebConsolesPage() {
  *alive_ = false;
  idle_.Close();
  opened_.Close();
  closed_.Close();
  form_.reset();
  // The views take their widgets out of the stack, which goes with its parent.
  consoleView_.reset();
  listView_.reset();
}

GtkWidget* WebConsolesPage::Make(IUrlSchemeHandler* schemes, std::function<bool()> formsAutoLogon,
                                 Elsewhere elsewhere) {
  auto* owner = new WebConsolesPage(schemes, std::move(formsAutoLogon), std::move(elsewhere));
  GtkWidget* widget = owner->Widget();
  // The page lives as long as its widget: the stack's last reference goes
  // when its parent lets it go.
  g_object_set_data_full(G_OBJECT(widget), "korvi-webconsoles-page", owner,
                         [](gpointer data) { delete static_cast<WebConsolesPage*>(data); });
  return widget;
}

void WebConsolesPage::Pick(int index) {
  const auto choice = list_.ChoiceFor(index);
  if (!choice) return;
  if (*choice == WebConsoleChoice::Edit) return OpenForm(index, list_.ProbeOnEdit(index));
  if (const auto entry = list_.EntryAt(index)) console_.Open(*entry);
}

void WebConsolesPage::OpenForm(std::optional<int> editIndex, bool probeAtOnce) {
  if (form_ && form_->Widget() != nullptr) {
    gtk_window_present(GTK_WINDOW(form_->Widget()));
    return;
  }
  // The form's end is heard a turn later; by then another form may be open.
  const unsigned form = ++forms_;
  form_ = std::make_unique<WebConsoleFormDialog>(
      WindowOf(stack_), editIndex, probeAtOnce, [this, form, alive = std::weak_ptr<bool>(alive_)](bool saved) {
        if (!alive.lock() || !form_ || form != forms_) return;
        // A changed console's page is built afresh on its next opening.
        if (saved && !form_->Presenter().SavedUrl().empty()) console_.Forget(form_->Presenter().SavedUrl());
        form_.reset();
        list_.Reload();
      });
}

void WebConsolesPage::ShowList() {
  list_.Reload();
  Show(listView_->Widget());
}

void WebConsolesPage::Show(GtkWidget* shown) {
  // While the widget elsewhere is shown, the page's own page changes behind it.
  if (own_ != nullptr && shown != elsewhere_.widget) {
    own_ = shown;
    return;
  }
  // The page not shown is hidden, not only covered: assistive technology
  // then leaves it out, as a person does not see it.
  gtk_widget_set_visible(shown, TRUE);
  gtk_stack_set_visible_child(GTK_STACK(stack_), shown);
  for (GtkWidget* other : {listView_->Widget(), consoleView_->Widget(), elsewhere_.widget})
    if (other != nullptr && other != shown) gtk_widget_set_visible(other, FALSE);
}

void WebConsolesPage::FollowElsewhere() {
  const bool wanted = elsewhere_.shown();
  if (wanted == (own_ != nullptr)) return;
  if (wanted) {
    GtkWidget* own = gtk_stack_get_visible_child(GTK_STACK(stack_));
    Show(elsewhere_.widget);
    own_ = own;
  } else {
    GtkWidget* own = std::exchange(own_, nullptr);
    Show(own != nullptr ? own : listView_->Widget());
  }
  if (elsewhere_.placed) elsewhere_.placed();
}

}  // namespace korvi::gtk
