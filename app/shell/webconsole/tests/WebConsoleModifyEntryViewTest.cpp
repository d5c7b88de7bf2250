#include <gtest/gtest.h>

#include <chrono>

#include "CommonControls/alert/KorviAlertView.h"
#include "WebViewControl/helpers/WebViewTexts.h"
#include "testsupport/ShellTestFixture.h"
#include "app/shell/webconsole/WebConsoleModifyEntryView.h"
#include "app/shell/webconsole/WebConsoleTexts.h"
#include "platform/http/HttpUrl.h"
#include "platform/ui/MainLoop.h"
#include "platform/ui/Window.h"
#include "testsupport/LoopbackHttpServer.h"
#include "testsupport/TestCertificates.h"
#include "testsupport/TlsTestServer.h"

namespace korvi {
namespace {

namespace text = webconsole_text;
using testing::LoopbackHttpServer;
constexpr auto kWait = std::chrono::seconds(20);

class WebConsoleModifyEntryViewTest : public ::testing::Test {
 protected:
  WebConsoleModifyEntryViewTest() {
    window->SetRootViewController(root);
    window->MakeKeyAndVisible();
  }

  // The screen, presented and loaded, after `prepare` set its properties.
  std::shared_ptr<WebConsoleModifyEntryView> Open(const std::function<void(WebConsoleModifyEntryView&)>& prepare = {}) {
    auto screen = std::make_shared<WebConsoleModifyEntryView>();
    if (prepare) prepare(*screen);
    root->Present(screen, false);
    loop.RunUntilIdle();
    return screen;
  }
  void Fill(WebConsoleModifyEntryView& screen, const std::string& name, const std::string& address,
            const std::string& port) {
    screen.NameEntry()->SetText(name);
    screen.AddressEntry()->SetText(address);
    screen.PortEntry()->SetText(port);
    screen.ValidateInput();
  }
  // The alerts shown over the screen.
  std::vector<KorviAlertView*> Alerts(WebConsoleModifyEntryView& screen) {
    std::vector<KorviAlertView*> found;
    for (const auto& v : screen.GetView().Subviews()) {
      if (auto* alert = dynamic_cast<KorviAlertView*>(v.get())) found.push_back(alert);
    }
    return found;
  }
  bool InputsEnabled(WebConsoleModifyEntryView& screen) {
    return screen.NameEntry()->Enabled() && screen.AddressEntry()->Enabled() && screen.PortEntry()->Enabled() &&
           screen.ProtocolEntry()->Enabled();
  }
  static std::string PortOf(const LoopbackHttpServer& server) { return std::to_string(server.Port()); }

  testing::ShellFixture fx;
  ui::MainLoop loop;
  std::shared_ptr<ui::ViewController> root = std::make_shared<ui::ViewController>();
  std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(ui::Rect(0, 0, 375, 667));
};

TEST_F(WebConsoleModifyEntryViewTest, PortAndAddressDecideSave) {
  struct Case {
    const char* address;
    const char* port;
    bool save;
    bool portColoured;
    bool addressColoured;
  };
  const Case cases[] = {
      {"gw.example", "0", false, true, false},      {"gw.example", "65536", false, true, false},
      {"gw.example", "1", true, false, false},      {"gw.example", "65535", true, false, false},
      {"gw.example", "", false, false, false},      {"   ", "443", false, false, false},
      {"bad host!", "443", false, false, true},     {"10.1.2.3", "443", true, false, false},
      {"::1", "443", true, false, false},           {"gw.example", "99999999999", false, true, false},
  };
  auto screen = Open();
  for (const auto& c : cases) {
    Fill(*screen, "Gateway", c.address, c.port);
    EXPECT_EQ(screen->SaveButton()->Enabled(), c.save) << c.address << " " << c.port;
    EXPECT_EQ(screen->PortEntry()->TextColor() == screen->ErrorColor(), c.portColoured) << c.port;
    EXPECT_EQ(screen->AddressEntry()->TextColor() == screen->ErrorColor(), c.addressColoured) << c.address;
  }
  Fill(*screen, "  ", "gw.example", "443");
  EXPECT_FALSE(screen->SaveButton()->Enabled());
}

TEST_F(WebConsoleModifyEntryViewTest, DefaultPortIsLeftOutOfTheUrl) {
  struct Case {
    int segment;
    const char* address;
    const char* port;
    const char* url;
  };
  const Case cases[] = {
      {0, "gw.example", "443", "https://gw.example"},
      {0, "gw.example", "8443", "https://gw.example:8443"},
      {1, "gw.example", "80", "http://gw.example"},
      {1, "gw.example", "443", "http://gw.example:443"},
      {1, "192.0.2.7", "8080", "http://192.0.2.7:8080"},
      // An IPv6 address is put in brackets; one typed with them keeps them.
      {0, "2001:db8::7", "443", "https://[2001:db8::7]"},
      {1, "::1", "8080", "http://[::1]:8080"},
      {0, "[2001:db8::7]", "8443", "https://[2001:db8::7]:8443"},
  };
  auto screen = Open();
  EXPECT_EQ(screen->ProtocolEntry()->SelectedIndex(), 0);
  EXPECT_EQ(screen->PortEntry()->Text(), text::kPortTextA);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    screen->ProtocolEntry()->SetSelectedIndex(c.segment);
    Fill(*screen, "Gateway", c.address, c.port);
    EXPECT_TRUE(screen->SaveButton()->Enabled());
    EXPECT_EQ(screen->BuildConsoleUrl(), c.url);
    // The URL reads back as a URL with that host.
    const auto parsed = HttpUrl::Parse(screen->BuildConsoleUrl());
    ASSERT_TRUE(parsed.has_value());
    EXPECT_FALSE(parsed->host.empty());
  }
  screen->ProtocolEntry()->SelectByUser(1);
  EXPECT_EQ(screen->PortEntry()->Text(), text::kPortTextB);
}

TEST_F(WebConsoleModifyEntryViewTest, AddingProbesAndSavesWithTheReportedVersion) {
  LoopbackHttpServer server(LoopbackHttpServer::Reply("HTTP/1.1 200 OK", "korviconsole=yes&consoleversion=12"));
  auto screen = Open();
  int saved = 0, closed = 0;
  auto s1 = screen->EntrySaved.Subscribe([&](const NoArgs&) { ++saved; });
  auto s2 = screen->Closed.Subscribe([&](const NoArgs&) { ++closed; });
  screen->ProtocolEntry()->SelectByUser(1);
  Fill(*screen, "Gateway", "127.0.0.1", PortOf(server));
  screen->SaveButton()->Tap();
  EXPECT_TRUE(screen->Validating());
  EXPECT_FALSE(InputsEnabled(*screen));
  ASSERT_TRUE(loop.RunUntil([&] { return saved == 1; }, kWait));
  loop.RunUntilIdle();
  const auto entry = WebConsoleList().TryGetByName("Gateway");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->Url, "http://127.0.0.1:" + PortOf(server));
  EXPECT_EQ(entry->Version, "12");
  EXPECT_EQ(root->Presented(), nullptr);
  EXPECT_EQ(closed, 1);
}

TEST_F(WebConsoleModifyEntryViewTest, EditingWithAnUnchangedUrlIsNoDuplicate) {
  LoopbackHttpServer server(LoopbackHttpServer::Reply("HTTP/1.1 200 OK", "consoleversion=14"));
  const std::string url = "http://127.0.0.1:" + PortOf(server);
  WebConsoleList().AddOrUpdate("other", "https://other.example", "10");
  WebConsoleList().AddOrUpdate("mine", url, "");
  int saved = 0;
  auto screen = Open([&](WebConsoleModifyEntryView& s) {
    s.EditExisting = true;
    s.EntryIndex = 1;
  });
  auto sub = screen->EntrySaved.Subscribe([&](const NoArgs&) { ++saved; });
  EXPECT_EQ(screen->NameEntry()->Text(), "mine");
  EXPECT_EQ(screen->AddressEntry()->Text(), "127.0.0.1");
  EXPECT_EQ(screen->PortEntry()->Text(), PortOf(server));
  EXPECT_EQ(screen->ProtocolEntry()->SelectedIndex(), 1);
  screen->NameEntry()->SetText("renamed");
  screen->SaveAction();
  EXPECT_TRUE(Alerts(*screen).empty());
  ASSERT_TRUE(loop.RunUntil([&] { return saved == 1; }, kWait));
  WebConsoleList list;
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.TryGetAt(1)->Name, "renamed");
  EXPECT_EQ(list.TryGetAt(1)->Version, "14");
}

TEST_F(WebConsoleModifyEntryViewTest, DuplicateUrlOrNameIsRefusedBeforeAnyProbe) {
  WebConsoleList().AddOrUpdate("Saved", "https://GW.example", "10");
  struct Case {
    const char* name;
    const char* address;
    std::string_view message;
  };
  const Case cases[] = {
      {"New", "gw.example", text::kDuplicateUrl},
      {"Saved", "new.example", text::kDuplicateName},
  };
  for (const auto& c : cases) {
    auto screen = Open();
    Fill(*screen, c.name, c.address, "443");
    screen->SaveAction();
    EXPECT_FALSE(screen->Validating());
    EXPECT_EQ(screen->Validator(), nullptr);
    const auto alerts = Alerts(*screen);
    ASSERT_EQ(alerts.size(), 1u) << c.name;
    EXPECT_EQ(alerts[0]->Message(), std::string(c.message));
    EXPECT_TRUE(InputsEnabled(*screen));
    EXPECT_TRUE(screen->SaveButton()->Enabled());
    EXPECT_EQ(screen->NavigationBar()->LeftItems().front().get(), screen->CancelButton());
    alerts[0]->DismissWithButtonIndex(0);
    loop.RunUntilIdle();
    EXPECT_TRUE(Alerts(*screen).empty());
    root->DismissPresented(false);
  }
  WebConsoleList list;
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.TryGetAt(0)->Url, "https://GW.example");
}

TEST_F(WebConsoleModifyEntryViewTest, CancelDuringAProbeRestoresTheInputsAndStaysOpen) {
  LoopbackHttpServer silent("");
  auto screen = Open();
  screen->ProtocolEntry()->SelectByUser(1);
  Fill(*screen, "Gateway", "127.0.0.1", PortOf(silent));
  screen->SaveAction();
  ASSERT_TRUE(screen->Validating());
  EXPECT_EQ(screen->NavigationBar()->LeftItems().front().get(), screen->StopButton());
  screen->StopButton()->Tap();
  loop.RunUntilIdle();
  EXPECT_FALSE(screen->Validating());
  EXPECT_TRUE(InputsEnabled(*screen));
  EXPECT_TRUE(screen->SaveButton()->Enabled());
  EXPECT_EQ(screen->NavigationBar()->LeftItems().front().get(), screen->CancelButton());
  EXPECT_TRUE(Alerts(*screen).empty());
  EXPECT_EQ(root->Presented(), screen.get());
  EXPECT_EQ(WebConsoleList().Count(), 0);
  screen->CancelButton()->Tap();
  EXPECT_EQ(root->Presented(), nullptr);
}

TEST_F(WebConsoleModifyEntryViewTest, AnswerThatIsNoConsoleIsShownAndNothingSaved) {
  LoopbackHttpServer server(LoopbackHttpServer::Reply("HTTP/1.1 200 OK", "<html></html>"));
  auto screen = Open();
  screen->ProtocolEntry()->SelectByUser(1);
  Fill(*screen, "Gateway", "127.0.0.1", PortOf(server));
  screen->SaveAction();
  ASSERT_TRUE(loop.RunUntil([&] { return !screen->Validating(); }, kWait));
  const auto alerts = Alerts(*screen);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]->Message(), std::string(text::kNotAConsole));
  EXPECT_EQ(WebConsoleList().Count(), 0);
  // Closing the alert lets it go.
  alerts[0]->DismissWithButtonIndex(0);
  loop.RunUntilIdle();
  EXPECT_TRUE(Alerts(*screen).empty());
}

TEST_F(WebConsoleModifyEntryViewTest, KeyboardShiftsTheFormUnderTheActiveFieldAndBack) {
  auto screen = Open();
  const ui::Rect unshifted = screen->GetView().Frame();
  ASSERT_TRUE(screen->PortEntry()->FocusByUser());
  EXPECT_EQ(screen->ActiveField(), screen->PortEntry());
  const ui::Rect field = screen->PortEntry()->Frame();
  const double keyboardTop = field.origin.y + field.size.height - 30;
  ui::PostKeyboardWillShow(ui::Rect(0, keyboardTop, 375, 300));
  loop.RunUntilIdle();
  EXPECT_DOUBLE_EQ(screen->KeyboardOffset(), 30);
  EXPECT_DOUBLE_EQ(screen->GetView().Frame().origin.y, unshifted.origin.y - 30);
  ui::PostKeyboardWillHide();
  loop.RunUntilIdle();
  EXPECT_DOUBLE_EQ(screen->KeyboardOffset(), 0);
  EXPECT_EQ(screen->GetView().Frame(), unshifted);
}

TEST_F(WebConsoleModifyEntryViewTest, ProbeOnOpenStartsTheSaveAtOnce) {
  LoopbackHttpServer server(LoopbackHttpServer::Reply("HTTP/1.1 200 OK", "consoleversion=15"));
  WebConsoleList().AddOrUpdate("gw", "http://127.0.0.1:" + PortOf(server), "");
  int saved = 0;
  auto screen = std::make_shared<WebConsoleModifyEntryView>();
  screen->EditExisting = true;
  screen->ProbeOnOpen = true;
  auto sub = screen->EntrySaved.Subscribe([&](const NoArgs&) { ++saved; });
  root->Present(screen, false);
  EXPECT_TRUE(screen->Validating());
  ASSERT_TRUE(loop.RunUntil([&] { return saved == 1; }, kWait));
  EXPECT_EQ(WebConsoleList().TryGetAt(0)->Version, "15");
}

TEST_F(WebConsoleModifyEntryViewTest, ACertificatePromptDeclinedOrStoppedSavesNothingAndShowsNoError) {
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "Stop while asked" : "Cancel in the prompt");
    TlsTestServer server(TestCertificates::SelfSigned({"127.0.0.1", {}, {"127.0.0.1"}}));
    auto screen = Open();
    Fill(*screen, "Gateway", "127.0.0.1", std::to_string(server.Port()));
    screen->SaveAction();
    ASSERT_TRUE(loop.RunUntil([&] { return screen->CurrentPrompt() != nullptr; }, kWait));
    EXPECT_EQ(screen->CurrentPrompt()->Title(), std::string(webview_text::kCertificateTitle));
    EXPECT_EQ(server.Handshakes(), 0);
    if (stop) {
      screen->StopButton()->Tap();
    } else {
      screen->CurrentPrompt()->DismissWithButtonIndex(0);
    }
    ASSERT_TRUE(loop.RunUntil([&] { return !screen->Validating(); }, kWait));
    loop.RunUntilIdle();
    EXPECT_EQ(screen->CurrentPrompt(), nullptr);
    EXPECT_TRUE(Alerts(*screen).empty());
    EXPECT_TRUE(InputsEnabled(*screen));
    EXPECT_EQ(WebConsoleList().Count(), 0);
    EXPECT_EQ(server.Handshakes(), 0);
    screen->CancelButton()->Tap();
    loop.RunUntilIdle();
  }
}

}  // namespace
}  // namespace korvi
