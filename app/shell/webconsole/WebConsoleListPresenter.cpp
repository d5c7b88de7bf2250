/*
 * Mirrors the saved consoles as rows and decides from an entry's stored version whether picking it
 * opens the console or the entry form.
 */
#include "app/shell/webconsole/WebConsoleListPresenter.h"

#include "WebViewControl/helpers/SafeParse.h"

namespace korvi {

void WebConsoleListPresenter::Reload() {
  list_.Reload();
  rows_.clear();
  for (int i = 0; i < list_.Count(); ++i) {
    if (const auto entry = list_.TryGetAt(i)) rows_.push_back({entry->Name, entry->Url});
  }
  Changed.Raise(NoArgs{});
}

std::optional<WebConsoleChoice> WebConsoleListPresenter::ChoiceFor(int index) const {
  const auto entry = list_.TryGetAt(index);
  if (!entry) return std::nullopt;
  // An empty version, as a launch link records it, counts as 0 and leads to Edit.
  return SafeParse::ParseIntOrDefault(entry->Version, 0) != 0 ? WebConsoleChoice::Open : WebConsoleChoice::Edit;
}

bool WebConsoleListPresenter::ProbeOnEdit(int index) const {
  const auto entry = list_.TryGetAt(index);
  return entry && SafeParse::ParseIntOrDefault(entry->Version, 0) == 0;
}

void WebConsoleListPresenter::Delete(int index) {
  if (index < 0 || index >= list_.Count()) return;
  list_.RemoveAt(index);
  // Rows are rebuilt so their positions match the list's indexes again.
  Reload();
}

}  // namespace korvi
