// The saved web consoles as a native list shows them: one row per console
// with its name and address, what picking a row does, and deleting a row.
// A console a probe reported a version for opens; one never probed goes to
// the entry form, which checks it at once. Toolkit-free; main thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/shell/webconsole/WebConsoleEntry.h"
#include "app/shell/webconsole/WebConsoleList.h"
#include "foundation/core/Event.h"

namespace korvi {

struct WebConsoleRow {
  std::string name;
  std::string address;
};

enum class WebConsoleChoice { Open, Edit };

class WebConsoleListPresenter {
 public:
  WebConsoleListPresenter() { Reload(); }

  // Raised after the rows changed (reloaded or a row deleted).
  Event<NoArgs> Changed;

  const std::vector<WebConsoleRow>& Rows() const { return rows_; }
  // Reads the stored list again (another form or program may have changed it).
  void Reload();
  std::optional<WebConsoleEntry> EntryAt(int index) const { return list_.TryGetAt(index); }
  // What picking the row at index does; nothing for a row no longer there.
  std::optional<WebConsoleChoice> ChoiceFor(int index) const;
  // The entry form opened for the row at index checks the console at once.
  bool ProbeOnEdit(int index) const;
  void Delete(int index);

 private:
  WebConsoleList list_;
  std::vector<WebConsoleRow> rows_;
};

}  // namespace korvi
