// One row of the web-console list: the console's name and its URL, with the
// detail disclosure view as accessory. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "app/shell/webconsole/KorviDetailDisclosureView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

namespace korvi {

class RecentWebConsoleTableViewCell final : public ui::TableViewCell {
 public:
  explicit RecentWebConsoleTableViewCell(std::string reuseIdentifier);
  ~RecentWebConsoleTableViewCell() override;

  void SetName(const std::string& name);
  void SetDescription(const std::string& description);

  // Outlets; null once released.
  ui::Label* NameDisplay() const { return name_.get(); }
  void SetNameDisplay(std::shared_ptr<ui::Label> label) { name_ = std::move(label); }
  ui::Label* DescriptionDisplay() const { return description_.get(); }
  void SetDescriptionDisplay(std::shared_ptr<ui::Label> label) { description_ = std::move(label); }
  void ReleaseOutlets();

  // The accessory in place of the standard ones.
  const std::shared_ptr<KorviDetailDisclosureView>& AccessoryView() const { return accessory_; }
  void SetAccessoryView(std::shared_ptr<KorviDetailDisclosureView> view);

  void PrepareForReuse() override;

 private:
  std::shared_ptr<ui::Label> name_;
  std::shared_ptr<ui::Label> description_;
  std::shared_ptr<KorviDetailDisclosureView> accessory_;
};

}  // namespace korvi
