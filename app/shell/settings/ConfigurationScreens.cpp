#include "app/shell/settings/ConfigurationScreens.h"

#include <fmt/format.h>

#include "app/shell/launch/ShellTexts.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Device.h"

namespace korvi {

void ConfigurationSplitViewController::ViewDidLoad() {
  SplitViewController::ViewDidLoad();
  if (ui::Device::Current().Idiom() == ui::UserInterfaceIdiom::Pad) preferred_display_mode_ = kDisplayModeAllVisible;
}

void ConfigurationViewController::ViewDidLoad() {
  TableViewController::ViewDidLoad();
  const ui::PlistValue info = ui::Bundle::Main().InfoDictionary();
  const ui::PlistValue* version = info.IsDict() ? info.Find(std::string(shell_text::kVersionInfoKey)) : nullptr;
  const std::string text = version != nullptr ? version->AsString() : ui::PlistValue().AsString();
  if (!about_version_) about_version_ = std::make_shared<ui::Label>();
  about_version_->SetText(fmt::format(fmt::runtime(shell_text::kVersionLabelFormat), text));
  if (ui::Device::Current().Idiom() == ui::UserInterfaceIdiom::Pad && PerformPageSegue) PerformPageSegue({0, 0});
}

}  // namespace korvi
