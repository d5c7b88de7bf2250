// A remote-control screen in a window, on top of a navigation stack, over a
// main loop, settings, credentials and a transport registry of the test's own.
// By default every connect meets a peer that never answers, so the session
// stays connecting while a test raises the session's events by hand.
#pragma once

#include <memory>
#include <vector>

#include "app/frontend/remotescreen/RemoteControlScreen.h"
#include "app/shell/settings/AppSettings.h"
#include "testsupport/ConnectionTestKit.h"
#include "transports/registry/TransportRegistry.h"
#include "platform/credentialstorage/CredentialStorage.h"
#include "platform/ui/Application.h"
#include "platform/ui/MainLoop.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "remotecontrol/session/RemoteSession.h"
#include "testsupport/MemoryTransportFactories.h"
#include "testsupport/TempFolder.h"

namespace korvi::testing {

struct ScreenRig {
  // With silentPeer false, the test registers its own transports.
  explicit ScreenRig(std::shared_ptr<HostSession> session = nullptr, bool silentPeer = true) {
    ui::Application::Shared().Reset();
    if (silentPeer) registry.RegisterTransport(4, silent);
    host = session ? std::move(session)
                   : std::make_shared<HostSession>("tls", "host.example", 443, HostSessionKind::Host, "target-1",
                                                    "tester", "", "Test host", "");
    window = std::make_shared<ui::Window>(ui::Rect{0, 0, 800, 600});
    root = std::make_shared<ui::ViewController>();
    nav = std::make_shared<ui::NavigationController>(root);
    window->SetRootViewController(nav);
    window->MakeKeyAndVisible();
    RemoteControlScreen::Options options;
    options.registry = &registry;
    options.credentials = &credentials;
    options.settings = &settings;
    HostSession::SetScreenFactory(std::make_shared<RemoteControlScreenFactory>(options));
  }
  ~ScreenRig() {
    if (screen) screen->ReleaseOutlets();
    screen.reset();
    host.reset();
    nav.reset();
    window.reset();
    HostSession::SetScreenFactory(nullptr);
    loop.RunUntilIdle();
    ui::Application::Shared().Reset();
  }

  // Starts the host session and pushes its screen, as a list row does.
  RemoteControlScreen& Open() {
    host->Start();
    screen = RemoteControlScreen::Of(*host);
    nav->Push(screen, false);
    loop.RunUntilIdle();
    return *screen;
  }

  void Idle() { loop.RunUntilIdle(); }

  RemoteSession& Session() { return *screen->Session(); }

  ConnectionEnvironment environment;
  ui::MainLoop loop;
  TempFolder folder;
  std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(folder.Path() / "UserDefaults.json");
  AppSettings settings{defaults};
  CredentialStorage credentials{folder.Path() / "Credentials.json"};
  TransportRegistry registry;
  std::shared_ptr<SilentTransportFactory> silent = std::make_shared<SilentTransportFactory>();
  std::shared_ptr<HostSession> host;
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<ui::ViewController> root;
  std::shared_ptr<ui::NavigationController> nav;
  std::shared_ptr<RemoteControlScreen> screen;
};

// The host names this viewer as the holder of input control, by the session
// identity the viewer opened its connection with.
inline void AnnounceThisViewerAsHolder(RemoteSession& session) {
  session.OnInputControlHolderId(session.Connection().OwnIdentity().value());
}

}  // namespace korvi::testing
