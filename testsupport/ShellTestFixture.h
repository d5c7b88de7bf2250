// What the app shell's tests share: a settings store of their own in a fresh
// folder, the general settings over it, and screens that report as a test
// tells them to.
#pragma once

#include <memory>
#include <vector>

#include "app/shell/sessions/HostSession.h"
#include "app/shell/sessions/ScreenController.h"
#include "app/shell/settings/AppSettings.h"
#include "foundation/core/KorviError.h"
#include "foundation/settings/ConfigStore.h"
#include "foundation/settings/UserDefaultsBackend.h"
#include "platform/ui/MainLoop.h"
#include "platform/ui/ViewController.h"
#include "testsupport/TempFolder.h"

namespace korvi::testing {

class FakeSessionScreen final : public ISessionScreen {
 public:
  explicit FakeSessionScreen(HostSession& session) : session_(&session) {}
  Event<NoArgs>& SessionStarted() override { return started_; }
  Event<NoArgs>& Closed() override { return closed_; }
  void ReportStarted() { started_.Raise(NoArgs{}); }
  void ReportClosed() { closed_.Raise(NoArgs{}); }
  HostSession* Session() const { return session_; }

 private:
  HostSession* session_;
  Event<NoArgs> started_;
  Event<NoArgs> closed_;
};

class FakeScreenFactory final : public ISessionScreenFactory {
 public:
  std::shared_ptr<ISessionScreen> CreateScreen(HostSession& session) override {
    made.push_back(std::make_shared<FakeSessionScreen>(session));
    return made.back();
  }
  std::vector<std::shared_ptr<FakeSessionScreen>> made;
};

// A screen the containers can push: a controller that reports its start on
// the next turn of the main loop, as a connecting screen would, and offers a
// thumbnail when the test gives it one.
class FakeScreenController final : public ui::ViewController, public ISessionScreen, public ISessionThumbnail {
 public:
  Event<NoArgs>& SessionStarted() override { return started_; }
  Event<NoArgs>& Closed() override { return closed_; }
  void ReportStarted() { started_.Raise(NoArgs{}); }
  void ReportClosed() { closed_.Raise(NoArgs{}); }
  std::optional<ui::Image> ThumbnailImage(double width) override {
    asked_width = width;
    return thumbnail;
  }
  std::optional<ui::Image> thumbnail;
  double asked_width = 0;

 private:
  Event<NoArgs> started_;
  Event<NoArgs> closed_;
};

class ControllerScreenFactory final : public ISessionScreenFactory {
 public:
  std::shared_ptr<ISessionScreen> CreateScreen(HostSession&) override {
    made.push_back(std::make_shared<FakeScreenController>());
    ui::MainLoop::Require().Post([screen = made.back()] { screen->ReportStarted(); });
    return made.back();
  }
  std::vector<std::shared_ptr<FakeScreenController>> made;
};

// A settings store over another whose list writes fail while `failing` is set.
class FailingListStore final : public IConfigBackend {
 public:
  explicit FailingListStore(std::shared_ptr<IConfigBackend> inner) : inner_(std::move(inner)) {}
  std::optional<std::string> GetString(std::string_view key) override { return inner_->GetString(key); }
  void SetString(std::string_view key, std::string_view value) override { inner_->SetString(key, value); }
  std::optional<ConfigMap> GetDictionary(std::string_view key) override { return inner_->GetDictionary(key); }
  void SetDictionary(std::string_view key, const ConfigMap& map) override { inner_->SetDictionary(key, map); }
  std::optional<std::string> GetAlternateString(std::string_view key) override {
    return inner_->GetAlternateString(key);
  }
  void SetAlternateString(std::string_view key, std::string_view value) override {
    inner_->SetAlternateString(key, value);
  }
  std::optional<std::vector<ConfigMap>> GetList(std::string_view key) override { return inner_->GetList(key); }
  void SetList(std::string_view key, const std::vector<ConfigMap>& list) override {
    if (failing) throw IoError("the settings cannot be written");
    inner_->SetList(key, list);
  }
  void Remove(std::string_view key) override { inner_->Remove(key); }
  void BeginUpdate() override { inner_->BeginUpdate(); }
  void EndUpdate() override { inner_->EndUpdate(); }
  bool failing = false;

 private:
  std::shared_ptr<IConfigBackend> inner_;
};

struct ShellFixture {
  ShellFixture() {
    ConfigStore::SetBackend(backend);
    HostSession::SetScreenFactory(screens);
  }
  ~ShellFixture() {
    HostSession::SetScreenFactory(nullptr);
    HostSession::SetClock(nullptr);
    ConfigStore::SetBackend(std::make_shared<NullConfigBackend>());
  }
  // A second store over the same file, as a second instance of the app sees it.
  std::shared_ptr<UserDefaultsBackend> SecondBackend() const {
    return std::make_shared<UserDefaultsBackend>(std::make_shared<UserDefaults>(defaults->File()));
  }

  TempFolder folder;
  std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(folder.Path() / "UserDefaults.json");
  std::shared_ptr<UserDefaultsBackend> backend = std::make_shared<UserDefaultsBackend>(defaults);
  AppSettings settings{defaults};
  std::shared_ptr<FakeScreenFactory> screens = std::make_shared<FakeScreenFactory>();
};

}  // namespace korvi::testing
