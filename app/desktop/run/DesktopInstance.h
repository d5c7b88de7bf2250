// One korvi per settings folder on a desktop session: the first program
// registers itself on the session bus (GApplication's single-instance
// activation, opening links); a later `korvi LINK` with the same settings
// folder finds it there and hands it the link instead of starting a second
// app that fights over the same settings. Without a session bus every
// program runs on its own, as before.
//
// Main thread only; the link handler runs on GTK's loop.
#pragma once

#include <gio/gio.h>

#include <filesystem>
#include <functional>
#include <string>

namespace korvi {

class DesktopInstance {
 public:
  // Registers under the id made from the settings folder.
  explicit DesktopInstance(const std::filesystem::path& settingsFolder);
  ~DesktopInstance();
  DesktopInstance(const DesktopInstance&) = delete;
  DesktopInstance& operator=(const DesktopInstance&) = delete;

  // The id on the bus: the app's own prefix and a digest of the folder.
  static std::string IdFor(const std::filesystem::path& settingsFolder);

  // Another program with the same settings folder runs already.
  bool IsRemote() const;
  // Hands the link to that program; true once it has been delivered.
  bool HandOver(const std::string& link);
  // Asks that program to show its window.
  void Activate();
  // The running program: called with every link a later program hands over,
  // and when a later program without a link asks for the window.
  void OnLink(std::function<void(const std::string&)> handler) { onLink_ = std::move(handler); }
  void OnActivate(std::function<void()> handler) { onActivate_ = std::move(handler); }

 private:
  GApplication* app_ = nullptr;
  std::function<void(const std::string&)> onLink_;
  std::function<void()> onActivate_;
};

}  // namespace korvi
