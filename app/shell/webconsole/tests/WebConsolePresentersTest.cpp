// The web consoles' presenters without a toolkit: the list's rows and choices,
// the entry form's checks, probe and save, and an open console's page with its
// Back and its questions.
#include <gtest/gtest.h>

#include <chrono>

#include "WebViewControl/helpers/WebViewTexts.h"
#include "testsupport/ShellTestFixture.h"
#include "app/shell/webconsole/WebConsoleFormPresenter.h"
#include "app/shell/webconsole/WebConsoleListPresenter.h"
#include "app/shell/webconsole/WebConsolePagePresenter.h"
#include "app/shell/webconsole/WebConsoleTexts.h"
#include "platform/appdata/AppDataFolder.h"
#include "platform/ui/MainLoop.h"
#include "testsupport/LoopbackHttpServer.h"
#include "testsupport/TestCertificates.h"
#include "testsupport/TlsTestServer.h"

namespace korvi {
namespace {

namespace text = webconsole_text;
using testing::LoopbackHttpServer;
// The limit on a wait, not a delay. Tests assert what RunUntil returns, so a condition that is
// never met fails there instead of hanging.
constexpr auto kWait = std::chrono::seconds(20);
// What the loopback server answers when it plays a console. The 12 in it must come back as the
// Version of a saved entry.
const std::string kConsoleBody = "korviconsole=yes&consoleversion=12";

// Gives each test its own app data folder and a main loop that the test runs by hand. Nothing
// queued on the loop is delivered until a test runs it, so the state right after a call can be
// checked first.
class WebConsolePresentersTest : public ::testing::Test {
 protected:
  // Set in the constructor's body, when the member fx and its folder already exist.
  WebConsolePresentersTest() { OverrideAppDataFolder(fx.folder.Path()); }
  // The destructor's body runs before the members go, so the override is lifted while the folder
  // it points to is still there.
  ~WebConsolePresentersTest() override { OverrideAppDataFolder(std::nullopt); }

  static WebConsoleFormFields Fields(int scheme, const std::string& address, const std::string& port) {
    return {"Gateway", scheme, address, port};
  }
  // Leaves the scheme alone. A test that wants plain HTTP has to call SetScheme before Fill, since
  // choosing a scheme writes that scheme's port over the one already entered.
  static void Fill(WebConsoleFormPresenter& form, const std::string& name, const std::string& address,
                   const std::string& port) {
    form.SetName(name);
    form.SetAddress(address);
    form.SetPort(port);
  }

  testing::ShellFixture fx;
  ui::MainLoop loop;
};

TEST_F(WebConsolePresentersTest, FieldsDecideSaveAndMarkWhatIsWrong) {
  struct Case {
    const char* name;
    const char* address;
    const char* port;
    bool save;
    bool portWrong;
    bool addressWrong;
  };
  // Ports 1 and 65535 are the ends of the accepted range, 0 and 65536 the first values outside it.
  // An empty or blank field blocks Save without being marked wrong, while a number as long as
  // 99999999999 is marked like any other port out of range.
  const Case cases[] = {
      {"Gateway", "gw.example", "0", false, true, false},  {"Gateway", "gw.example", "65536", false, true, false},
      {"Gateway", "gw.example", "1", true, false, false},  {"Gateway", "gw.example", "65535", true, false, false},
      {"Gateway", "gw.example", "", false, false, false},  {"Gateway", "   ", "443", false, false, false},
      {"Gateway", "bad host!", "443", false, false, true}, {"Gateway", "::1", "443", true, false, false},
      {"  ", "gw.example", "443", false, false, false},    {"Gateway", "gw.example", "99999999999", false, true, false},
  };
  // One form takes all the rows in turn, so marks have to go away again: after 65536 was marked,
  // the row with port 1 must show none.
  WebConsoleFormPresenter form;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "|" + c.address + "|" + c.port);
    Fill(form, c.name, c.address, c.port);
    EXPECT_EQ(form.SaveEnabled(), c.save);
    EXPECT_EQ(form.Checked().portWrong, c.portWrong);
    EXPECT_EQ(form.Checked().addressWrong, c.addressWrong);
  }
}

TEST_F(WebConsolePresentersTest, TheUrlLeavesOutTheDefaultPortAndReadsBackIntoTheFields) {
  constexpr int kSecure = WebConsoleFormPresenter::kSecureScheme;
  constexpr int kPlain = WebConsoleFormPresenter::kPlainScheme;
  struct Case {
    int scheme;
    const char* address;
    const char* port;
    const char* url;
  };
  const Case cases[] = {
      {kSecure, "gw.example", "443", "https://gw.example"},  {kSecure, "gw.example", "8443", "https://gw.example:8443"},
      {kPlain, "gw.example", "80", "http://gw.example"},     {kPlain, "gw.example", "443", "http://gw.example:443"},
      {kSecure, "2001:db8::7", "443", "https://[2001:db8::7]"}, {kPlain, "::1", "8080", "http://[::1]:8080"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(WebConsoleFormPresenter::ConsoleUrl(Fields(c.scheme, c.address, c.port)), c.url);
    const auto back = WebConsoleFormPresenter::FieldsOf(c.url);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->scheme, c.scheme);
    EXPECT_EQ(back->port, c.port);
  }
  EXPECT_FALSE(WebConsoleFormPresenter::FieldsOf("no url").has_value());

  // A new form starts on the secure scheme and its port; the scheme's choice
  // puts its own port in.
  WebConsoleFormPresenter form;
  EXPECT_EQ(form.Fields().scheme, kSecure);
  EXPECT_EQ(form.Fields().port, text::kPortTextA);
  form.SetScheme(kPlain);
  EXPECT_EQ(form.Fields().port, text::kPortTextB);
}

TEST_F(WebConsolePresentersTest, SavingProbesAndSavesWithTheReportedVersionThenEditingKeepsTheRow) {
  // Lives until the end of the test, so it is still there when the edited entry is saved.
  LoopbackHttpServer server(LoopbackHttpServer::Reply("HTTP/1.1 200 OK", kConsoleBody));
  const std::string port = std::to_string(server.Port());
  {
    WebConsoleFormPresenter form;
    int saved = 0;
    auto s = form.Saved.Subscribe([&](const NoArgs&) { ++saved; });
    // Comes before Fill, or the plain scheme's port would replace the server's.
    form.SetScheme(WebConsoleFormPresenter::kPlainScheme);
    Fill(form, "Gateway", "127.0.0.1", port);
    form.Save();
    // Save returns while the probe is still under way. These checks must stand before the loop
    // runs, because the probe's end unlocks the form again.
    EXPECT_TRUE(form.Probing());
    EXPECT_FALSE(form.InputsEnabled());
    EXPECT_FALSE(form.SaveEnabled());
    ASSERT_TRUE(loop.RunUntil([&] { return saved == 1; }, kWait));
    EXPECT_FALSE(form.Probing());
  }
  // Created after the save, so its rows show what was stored and not what the form held.
  WebConsoleListPresenter list;
  ASSERT_EQ(list.Rows().size(), 1u);
  EXPECT_EQ(list.Rows()[0].name, "Gateway");
  EXPECT_EQ(list.Rows()[0].address, "http://127.0.0.1:" + port);
  EXPECT_EQ(list.EntryAt(0)->Version, "12");
  EXPECT_EQ(list.ChoiceFor(0), WebConsoleChoice::Open);

  // The edit form opens with the saved fields; saving the same URL is no duplicate.
  WebConsoleFormPresenter edit(0);
  EXPECT_TRUE(edit.Editing());
  EXPECT_EQ(edit.Fields().name, "Gateway");
  EXPECT_EQ(edit.Fields().address, "127.0.0.1");
  EXPECT_EQ(edit.Fields().port, port);
  EXPECT_EQ(edit.Fields().scheme, WebConsoleFormPresenter::kPlainScheme);
  EXPECT_EQ(edit.SavedUrl(), "http://127.0.0.1:" + port);
  int saved = 0;
  auto s = edit.Saved.Subscribe([&](const NoArgs&) { ++saved; });
  edit.SetName("Renamed");
  edit.Save();
  ASSERT_TRUE(loop.RunUntil([&] { return saved == 1; }, kWait));
  // This list was filled before the renaming and has to be told to read again. Still one row
  // afterwards means the entry was changed in place and not added a second time.
  list.Reload();
  ASSERT_EQ(list.Rows().size(), 1u);
  EXPECT_EQ(list.Rows()[0].name, "Renamed");
}

TEST_F(WebConsolePresentersTest, ADuplicateOrAnAddressThatIsNoConsoleIsToldAndNothingSaved) {
  LoopbackHttpServer server(LoopbackHttpServer::Reply("HTTP/1.1 200 OK", "plain page"));
  const std::string port = std::to_string(server.Port());
  // Stored directly, without a form or a probe, so that the name and the URL are both taken before
  // the first case.
  WebConsoleList().AddOrUpdate("Saved", "http://127.0.0.1:" + port, "10");
  struct Case {
    const char* name;
    const char* port;
    std::string_view message;
  };
  // Any port but the server's will do, so that the URL is new and only the name clashes: 1, or 2
  // if the server itself has 1. Like port, this string must outlive the cases, which keep only
  // pointers into it.
  const std::string otherPort = std::to_string(server.Port() == 1 ? 2 : 1);
  // First a new name with the stored URL, then the stored name with a new URL, then a port that
  // fails the field check. An empty message stands for no alert at all.
  const Case cases[] = {
      {"Another", port.c_str(), text::kDuplicateUrl},
      {"Saved", otherPort.c_str(), text::kDuplicateName},
      {"Another", "0", {}},
  };
  for (const auto& c : cases) {
    WebConsoleFormPresenter form;
    std::vector<std::string> alerts;
    auto s = form.Alert.Subscribe([&](const std::string& m) { alerts.push_back(m); });
    form.SetScheme(WebConsoleFormPresenter::kPlainScheme);
    Fill(form, c.name, "127.0.0.1", c.port);
    form.Save();
    // The loop has not run since Save, so the refusal comes from within Save and no probe was
    // begun.
    EXPECT_FALSE(form.Probing()) << c.name;
    if (c.message.empty()) {
      EXPECT_TRUE(alerts.empty());  // Save is not taken while the fields do not pass
    } else {
      ASSERT_EQ(alerts.size(), 1u);
      EXPECT_EQ(alerts[0], c.message);
    }
  }
  // The server answers, but not as a console.
  WebConsoleList().RemoveByName("Saved");
  WebConsoleFormPresenter form;
  std::vector<std::string> alerts;
  auto s = form.Alert.Subscribe([&](const std::string& m) { alerts.push_back(m); });
  form.SetScheme(WebConsoleFormPresenter::kPlainScheme);
  Fill(form, "Gateway", "127.0.0.1", port);
  form.Save();
  ASSERT_TRUE(loop.RunUntil([&] { return !alerts.empty(); }, kWait));
  EXPECT_EQ(alerts[0], text::kNotAConsole);
  EXPECT_TRUE(form.InputsEnabled());
  EXPECT_EQ(WebConsoleList().Count(), 0);
}

TEST_F(WebConsolePresentersTest, ACertificateQuestionDeclinedOrCancelledSavesNothingAndTheFormStays) {
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "Cancel while asked" : "No in the prompt");
    TlsTestServer server(TestCertificates::SelfSigned({"127.0.0.1", {}, {"127.0.0.1"}}));
    WebConsoleFormPresenter form;
    // The prompts are copied out of the event, so the test can look at one while it is open and
    // answer it later.
    std::vector<WebConsolePrompt> prompts;
    int closed = 0, alerts = 0;
    auto s1 = form.Prompt.Subscribe([&](const WebConsolePrompt& p) { prompts.push_back(p); });
    auto s2 = form.Closed.Subscribe([&](const NoArgs&) { ++closed; });
    auto s3 = form.Alert.Subscribe([&](const std::string&) { ++alerts; });
    // The scheme is not set here: a new form starts on the secure one, which is what the TLS
    // server needs.
    Fill(form, "Gateway", "127.0.0.1", std::to_string(server.Port()));
    form.Save();
    ASSERT_TRUE(loop.RunUntil([&] { return !prompts.empty(); }, kWait));
    EXPECT_EQ(prompts[0].title, webview_text::kCertificateTitle);
    ASSERT_EQ(prompts[0].buttons.size(), 1u);
    EXPECT_FALSE(prompts[0].credentials);
    // The handshake is held back for as long as the question is open.
    EXPECT_EQ(server.Handshakes(), 0);
    // Both ways end the probe and keep the form open. An empty answer counts as No, and Cancel
    // during a probe stops that probe instead of closing the form.
    if (cancel) {
      form.Cancel();
    } else {
      prompts[0].answer({});
    }
    ASSERT_TRUE(loop.RunUntil([&] { return !form.Probing(); }, kWait));
    // Gives a late Closed or Alert the chance to arrive, otherwise the zeros below would prove
    // little.
    loop.RunUntilIdle();
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(alerts, 0);
    EXPECT_TRUE(form.InputsEnabled());
    EXPECT_EQ(WebConsoleList().Count(), 0);
    // Cancel with no probe running leaves the form.
    form.Cancel();
    EXPECT_EQ(closed, 1);
  }
}

TEST_F(WebConsolePresentersTest, ARowOpensWhenProbedElseGoesToTheFormAndDeletes) {
  WebConsoleList().AddOrUpdate("probed", "https://a.example", "10");
  // An empty version, a zero and a text that is no number all count as not yet probed. The three
  // entries share one URL but differ in name, and each gets its own row.
  for (const char* version : {"", "0", "abc"}) WebConsoleList().AddOrUpdate(std::string("new ") + version, "https://b.example", version);
  WebConsoleListPresenter list;
  int changed = 0;
  auto s = list.Changed.Subscribe([&](const NoArgs&) { ++changed; });
  ASSERT_EQ(list.Rows().size(), 4u);
  EXPECT_EQ(list.ChoiceFor(0), WebConsoleChoice::Open);
  EXPECT_FALSE(list.ProbeOnEdit(0));
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(list.ChoiceFor(i), WebConsoleChoice::Edit) << i;
    EXPECT_TRUE(list.ProbeOnEdit(i)) << i;
  }
  // Four rows have the indexes 0 to 3, so 4 is the first one past the end and yields no choice.
  EXPECT_FALSE(list.ChoiceFor(4).has_value());
  list.Delete(0);
  EXPECT_EQ(changed, 1);
  ASSERT_EQ(list.Rows().size(), 3u);
  // A list object made on the spot reads the stored entries, so the deletion reached the storage
  // and not just the rows shown.
  EXPECT_EQ(WebConsoleList().Count(), 3);
  // An index past the end is ignored: the three remaining rows stay.
  list.Delete(7);
  EXPECT_EQ(list.Rows().size(), 3u);
}

TEST_F(WebConsolePresentersTest, AnOpenConsoleLoadsItsHomeAndBackReturnsToTheList) {
  LoopbackHttpServer server(LoopbackHttpServer::Reply("HTTP/1.1 200 OK", kConsoleBody));
  WebConsolePagePresenter page(nullptr, [] { return false; });
  int opened = 0, closed = 0;
  auto s1 = page.Opened.Subscribe([&](const NoArgs&) { ++opened; });
  auto s2 = page.Closed.Subscribe([&](const NoArgs&) { ++closed; });
  WebConsoleEntry entry("Gateway");
  entry.Url = server.Url("/");
  entry.Version = "12";
  page.Open(entry);
  loop.RunUntilIdle();
  EXPECT_EQ(opened, 1);
  ASSERT_TRUE(page.IsOpen());
  EXPECT_EQ(page.Name(), "Gateway");
  ASSERT_NE(page.WebView(), nullptr);
  // Kept to tell after reopening whether the same view came back. It is not used once the page has
  // been forgotten.
  ui::WebView* first = page.WebView();
  // A new page asks for its home once.
  ASSERT_EQ(first->Requests().size(), 1u);
  EXPECT_EQ(first->Requests().back(), server.Url("/"));
  page.Back();
  loop.RunUntilIdle();
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(page.IsOpen());

  // Opened again: the same page, which loads its home again; once forgotten,
  // a fresh one.
  const std::size_t loads = first->Requests().size();
  page.Open(entry);
  loop.RunUntilIdle();
  EXPECT_EQ(page.WebView(), first);
  EXPECT_EQ(first->Requests().size(), loads + 1);
  EXPECT_EQ(first->Requests().back(), server.Url("/"));
  page.Back();
  // Pages are forgotten by their URL, so this has to be the URL the page was opened with.
  page.Forget(entry.Url);
  page.Open(entry);
  EXPECT_NE(page.Page(), nullptr);
  // The loop has not run since the last Open, so Opened is raised within that call.
  EXPECT_EQ(opened, 3);
}

TEST_F(WebConsolePresentersTest, AFailedLoadIsAPromptWhoseAnswerReturnsToTheList) {
  std::string url;
  {
    // The server lives only inside these braces. Its URL stays well formed, but nobody listens
    // there when the page loads it.
    LoopbackHttpServer gone(LoopbackHttpServer::Reply("HTTP/1.1 200 OK", ""));
    url = gone.Url("/");
  }
  WebConsolePagePresenter page(nullptr, [] { return false; });
  std::vector<WebConsolePrompt> prompts;
  int closed = 0;
  auto s1 = page.Prompt.Subscribe([&](const WebConsolePrompt& p) { prompts.push_back(p); });
  auto s2 = page.Closed.Subscribe([&](const NoArgs&) { ++closed; });
  WebConsoleEntry entry("Gone");
  entry.Url = url;
  entry.Version = "12";
  page.Open(entry);
  ASSERT_TRUE(loop.RunUntil([&] { return !prompts.empty(); }, kWait));
  EXPECT_EQ(prompts[0].title, webview_text::kErrorTitle);
  EXPECT_FALSE(prompts[0].message.empty());
  EXPECT_EQ(prompts[0].cancel, webview_text::kDismissTitle);
  // The failure alone does not leave the page; only the answer to the prompt does.
  EXPECT_EQ(closed, 0);
  prompts[0].answer({});
  ASSERT_TRUE(loop.RunUntil([&] { return closed == 1; }, kWait));
  EXPECT_FALSE(page.IsOpen());
  EXPECT_EQ(prompts.size(), 1u);
}

}  // namespace
}  // namespace korvi
