// The app's start-up pieces on the headless UI layer: the log sinks, the
// user agent, the delegate's launch links and lifecycle, the tab bar.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "app/shell/helpers/AppHelpers.h"
#include "app/shell/launch/LaunchUrlRedaction.h"
#include "app/shell/launch/ShellTexts.h"
#include "app/shell/sessions/SessionManager.h"
#include "testsupport/ShellTestFixture.h"
#include "app/shell/startup/AppDelegate.h"
#include "app/shell/startup/AppLogSetup.h"
#include "app/shell/startup/MainTabBarController.h"
#include "app/shell/startup/RemoteControlNavigationController.h"
#include "app/shell/startup/StartupTexts.h"
#include "app/shell/startup/UsageReporting.h"
#include "foundation/core/KorviError.h"
#include "foundation/settings/ConfigStore.h"
#include "foundation/logging/Logger.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarAppearance.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/MainLoop.h"
#include "platform/ui/Window.h"
#include "testsupport/RecordingLogSink.h"
#include "testsupport/TempFolder.h"

namespace korvi {
namespace {

namespace fs = std::filesystem;
namespace text = startup_text;

// The fixture builds the shell a launch link travels through: a window whose tab bar has the
// recent list at index 0 and the remote-control stack at index 1, with the delegate attached to
// that window. Tests feed links to the delegate or the shared application, then look at the tabs,
// the session lists and the alert.
class StartupShellTest : public ::testing::Test {
 protected:
  StartupShellTest() {
    // The factory has to be in place before any link is opened, since the tests count the screens
    // it makes in screens->made.
    HostSession::SetScreenFactory(screens);
    window = std::make_shared<ui::Window>();
    tabs = std::make_shared<MainTabBarController>();
    recentRoot = std::make_shared<ui::ViewController>();
    remoteRoot = std::make_shared<ui::ViewController>();
    remote = std::make_shared<RemoteControlNavigationController>(remoteRoot);
    // The order is part of the set-up: a good link is expected to select index 1 and to find the
    // remote-control stack there.
    tabs->SetViewControllers({std::make_shared<ui::NavigationController>(recentRoot), remote});
    window->SetRootViewController(tabs);
    window->MakeKeyAndVisible();
    delegate.SetWindow(window);
    // Work posted while the window is being shown runs now, so it cannot mix with what a test
    // does.
    loop.RunUntilIdle();
  }
  ~StartupShellTest() override {
    // The screen factory and the usage records are static state that outlives the fixture. Without
    // clearing them, the next test would see this test's factory and more than one recorded start.
    HostSession::SetScreenFactory(nullptr);
    UsageReporting::Reset();
  }

  // Starts at the tab bar and takes whatever is presented on top. The cast gives null when that is
  // not an alert, so null means no alert is showing.
  ui::AlertController* ShownAlert() const {
    return dynamic_cast<ui::AlertController*>(&ui::TopmostPresenter(*tabs));
  }

  // Members are built in this order and destroyed in reverse. The loop comes first so that it
  // outlives everything that may post to it; sessions points into fx and delegate points to
  // sessions, so neither may move above what it uses.
  ui::MainLoop loop;
  testing::ShellFixture fx;
  std::shared_ptr<testing::ControllerScreenFactory> screens = std::make_shared<testing::ControllerScreenFactory>();
  SessionManager sessions{&fx.settings, [] {}};
  AppDelegate delegate{&sessions, fx.defaults};
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<MainTabBarController> tabs;
  std::shared_ptr<ui::ViewController> recentRoot;
  std::shared_ptr<ui::ViewController> remoteRoot;
  std::shared_ptr<RemoteControlNavigationController> remote;
};

// Complete enough to open a session, with a password distinctive enough that the log test can
// search every record for it.
constexpr const char* kGoodUrl = "korvi://open?host=gw.example&protocol=wss&target=pc1&username=ann&password=pQ7secret";

TEST_F(StartupShellTest, GoodUrlSelectsTabOneAndShowsOnlyThatSessionsScreen) {
  // Another session's screen is on the stack already.
  auto other = std::make_shared<ui::ViewController>();
  // The stack now holds the root and this screen. It must still hold two after the link, with the
  // new screen in second place: the link replaces what stood above the root and does not pile onto
  // it.
  remote->Push(other, false);
  EXPECT_TRUE(ui::Application::Shared().Launch(&delegate));
  EXPECT_TRUE(ui::Application::Shared().OpenUrlBySystem(kGoodUrl));
  loop.RunUntilIdle();

  EXPECT_EQ(tabs->SelectedIndex(), 1);
  ASSERT_EQ(screens->made.size(), 1u);
  ASSERT_EQ(remote->Stack().size(), 2u);
  EXPECT_EQ(remote->Stack()[0], remoteRoot);
  // The cast gives both sides the same pointer type, so the comparison is about the identity of
  // the one screen made for the link.
  EXPECT_EQ(remote->Stack()[1], std::static_pointer_cast<ui::ViewController>(screens->made[0]));
  EXPECT_EQ(sessions.GetRunningKeys().size(), 1u);
  EXPECT_EQ(sessions.GetHostKeys().size(), 1u);
  EXPECT_EQ(ShownAlert(), nullptr);
  // The shared application lives on after the test while the delegate goes with the fixture, so
  // the launch is undone here.
  ui::Application::Shared().Reset();
}

TEST_F(StartupShellTest, BadUrlShowsAlertReturnsFalseAndLeavesTheLists) {
  // One valid link goes straight to the session manager, so both lists have an entry that the bad
  // link could disturb.
  ASSERT_NE(sessions.OpenLaunchUrl("korvi://open?host=a.example&protocol=wss&target=pc2"), nullptr);
  loop.RunUntilIdle();
  const auto hosts = sessions.GetHostKeys();
  const auto running = sessions.GetRunningKeys();

  // This link has a host, a target and a password but no protocol, which is why the alert's
  // message is the one for a missing protocol. The delegate is called directly because its return
  // value is under test.
  EXPECT_FALSE(delegate.OpenUrl(ui::Application::Shared(), "korvi://open?host=b.example&target=t&password=x", {}));
  loop.RunUntilIdle();

  auto* alert = ShownAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->AlertTitle(), text::kOpenUrlAlertTitle);
  EXPECT_EQ(alert->Message(), shell_text::kProtocolMissing);
  EXPECT_EQ(alert->ActionTitles(), std::vector<std::string>{std::string(text::kOpenUrlAlertButton)});
  EXPECT_EQ(sessions.GetHostKeys(), hosts);
  EXPECT_EQ(sessions.GetRunningKeys(), running);
  EXPECT_EQ(tabs->SelectedIndex(), 0);
  // Tapping the only button must also take the alert down, which the next line confirms.
  EXPECT_TRUE(alert->TapActionByUser(0));
  EXPECT_EQ(ShownAlert(), nullptr);
}

TEST_F(StartupShellTest, SessionThatCannotBeShownIsNotLeftRunning) {
  // Tab 1 is not the remote-control stack: the screen cannot be shown.
  tabs->SetViewControllers({std::make_shared<ui::NavigationController>(recentRoot),
                            std::make_shared<ui::ViewController>()});
  EXPECT_FALSE(delegate.OpenUrl(ui::Application::Shared(), kGoodUrl, {}));
  loop.RunUntilIdle();
  ASSERT_NE(ShownAlert(), nullptr);
  EXPECT_TRUE(sessions.GetRunningKeys().empty());
  // The link's host may stay listed. What must hold is that no listed session still counts as
  // started.
  for (const auto& key : sessions.GetHostKeys()) EXPECT_FALSE(sessions.FindSession(key)->Started());
}

TEST_F(StartupShellTest, ALinkFailingAfterItsSessionStartedLeavesNothingRunning) {
  // The recent list cannot be saved: the link fails after its session was made.
  auto store = std::make_shared<testing::FailingListStore>(fx.backend);
  store->failing = true;
  ConfigStore::SetBackend(store);
  EXPECT_FALSE(delegate.OpenUrl(ui::Application::Shared(), kGoodUrl, {}));
  loop.RunUntilIdle();
  ASSERT_NE(ShownAlert(), nullptr);
  EXPECT_TRUE(sessions.GetRunningKeys().empty());
  // One screen was made, so the failure really came after the session had begun and the checks
  // below test the cleaning up, not an early refusal.
  ASSERT_EQ(screens->made.size(), 1u);
  for (const auto& key : sessions.Recent().GetKeys()) {
    EXPECT_FALSE(sessions.FindSession(key)->Started());
    EXPECT_EQ(sessions.FindSession(key)->Screen(), nullptr);
  }
  // Only the root is left: the screen made for the failed link was not left on the stack.
  EXPECT_EQ(remote->Stack().size(), 1u);
}

TEST_F(StartupShellTest, RunningSessionSurvivesAFailedSecondShowing) {
  ASSERT_TRUE(delegate.OpenUrl(ui::Application::Shared(), kGoodUrl, {}));
  loop.RunUntilIdle();
  ASSERT_EQ(sessions.GetRunningKeys().size(), 1u);
  // With a single tab there is no index 1, so showing the session a second time fails. The session
  // was already running before the second link, so that failure must not stop it.
  tabs->SetViewControllers({std::make_shared<ui::NavigationController>(recentRoot)});
  EXPECT_FALSE(delegate.OpenUrl(ui::Application::Shared(), kGoodUrl, {}));
  loop.RunUntilIdle();
  EXPECT_EQ(sessions.GetRunningKeys().size(), 1u);
}

TEST_F(StartupShellTest, LaunchLinkAndOptionsAreLoggedWithoutSecrets) {
  testing::ScopedLogCapture log;
  // The three options cover a link with secrets inside it, a secret under its own name, and a
  // value that is not text.
  const ui::LaunchOptions options = {{"URL", std::string(kGoodUrl) + "&launchtext=open%20sesame"},
                                     {"password", std::string("hunter2")},
                                     {"count", 3}};
  ui::Application::Shared().Launch(&delegate, options);
  // The same link text is given with another spelling of the parameter's name, so hiding it must
  // not depend on upper or lower case.
  delegate.OpenUrl(ui::Application::Shared(), std::string(kGoodUrl) + "&LaunchText=open%20sesame", {});
  loop.RunUntilIdle();
  ui::Application::Shared().Reset();
  bool sawLink = false;
  bool sawOptions = false;
  // Every captured record is searched, whichever component wrote it. The launch text is looked for
  // by its second word, which reads the same with or without percent encoding.
  for (const auto& record : log.Records()) {
    EXPECT_EQ(record.message.find("pQ7secret"), std::string::npos) << record.message;
    EXPECT_EQ(record.message.find("sesame"), std::string::npos) << record.message;
    EXPECT_EQ(record.message.find("hunter2"), std::string::npos) << record.message;
    // The link must still be logged with its host, so a delegate that logged nothing at all would
    // not pass.
    sawLink = sawLink || record.message.find("Opening launch link korvi://open?host=gw.example") != std::string::npos;
    // A number is written as a placeholder in place of its value, so the option's name is seen but
    // not the 3.
    sawOptions = sawOptions || record.message.find("count=(value); ") != std::string::npos;
  }
  EXPECT_TRUE(sawLink);
  EXPECT_TRUE(sawOptions);
}

TEST_F(StartupShellTest, LifecycleLinesNameTheApplicationsState) {
  testing::ScopedLogCapture log;
  auto& app = ui::Application::Shared();
  app.Launch(&delegate);
  app.EnterBackgroundByUser();
  app.EnterForegroundByUser();
  app.TerminateBySystem();
  app.Reset();
  std::vector<std::string> lines;
  // Only the lifecycle lines are kept; a line that mentions the launch options also begins with
  // the same word and is left out.
  for (const auto& record : log.Records())
    if (record.message.starts_with("Application ") && record.message.find("options") == std::string::npos)
      lines.push_back(record.message);
  // The whole list is compared, so a missing, extra or reordered line fails. The state is the one
  // in force during the callback: coming to the foreground still reads Inactive, and termination
  // reads Active because the application had returned to the front by then.
  EXPECT_EQ(lines, (std::vector<std::string>{"Application will resign active, state Inactive",
                                             "Application entered the background, state Background",
                                             "Application will enter the foreground, state Inactive",
                                             "Application will terminate, state Active"}));
}

TEST(LaunchUrlRedactionTest, SecretValuesAreReplacedWhateverTheirSpelling) {
  struct Case {
    const char* url;
    const char* logged;
  };
  // Names match in any case and after percent decoding (%77 is w), yet are logged as they were
  // written. A name without an equals sign stays as it is, while an empty value still gets the
  // marker. Text after # is not treated as parameters, empty parts between ampersands are kept,
  // and a value runs to the next ampersand, so a=b is replaced whole.
  const Case cases[] = {
      {"korvi://o?host=a&password=s3", "korvi://o?host=a&password=(removed)"},
      {"korvi://o?PassWord=s3&host=a", "korvi://o?PassWord=(removed)&host=a"},
      {"korvi://o?pass%77ord=s3", "korvi://o?pass%77ord=(removed)"},
      {"korvi://o?launchtext=t&x=1#password=frag", "korvi://o?launchtext=(removed)&x=1#password=frag"},
      {"korvi://o?password", "korvi://o?password"},
      {"korvi://o?password=", "korvi://o?password=(removed)"},
      {"korvi://o", "korvi://o"},
      {"korvi://o?&&password=a=b", "korvi://o?&&password=(removed)"},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactLaunchUrl(c.url), c.logged) << c.url;
}

TEST(LaunchOptionsTextTest, NoOptionsGiveTheEmptyText) {
  EXPECT_EQ(AppDelegate::DescribeLaunchOptions({}), "");
  // Each option is written as name=value followed by a semicolon and a space, after the last one
  // too.
  EXPECT_EQ(AppDelegate::DescribeLaunchOptions({{"a", std::string("b")}}), "a=b; ");
}

TEST_F(StartupShellTest, LaunchRegistersUserAgentThemeAndReportingWithoutStoringThem) {
  ui::Application::Shared().Launch(&delegate);
  ui::Application::Shared().Reset();
  const auto agent = fx.defaults->StringForKey(text::kUserAgentKey);
  ASSERT_TRUE(agent.has_value());
  // Only the beginning is compared, because the product's name and version follow the default
  // text.
  EXPECT_TRUE(agent->starts_with(text::kDefaultUserAgent)) << *agent;
  // Writing the settings out first makes the check below meaningful: the agent can be read through
  // the defaults, yet its key is absent from the file, so it was registered and not stored.
  fx.defaults->Synchronize();
  std::ifstream stored(fx.defaults->File());
  const std::string file((std::istreambuf_iterator<char>(stored)), std::istreambuf_iterator<char>());
  EXPECT_EQ(file.find(std::string(text::kUserAgentKey)), std::string::npos);

  const auto& bars = ui::NavigationBarClassAppearance::Shared();
  ASSERT_NE(bars.standard, nullptr);
  // These compare pointers: all three bar states share one appearance object, so a change to its
  // colour reaches them together.
  EXPECT_EQ(bars.standard, bars.compact);
  EXPECT_EQ(bars.standard, bars.scroll_edge);
  EXPECT_EQ(bars.standard->background_color, ui::Color::Rgb255(5, 62, 255));

  ASSERT_EQ(UsageReporting::Starts().size(), 1u);
  EXPECT_EQ(UsageReporting::Starts()[0].services,
            (std::vector<std::string>{std::string(text::kUsageService), std::string(text::kCrashService)}));
}

TEST_F(StartupShellTest, TabBarAnswersEveryOrientationAndRefusesMissingTab) {
  EXPECT_EQ(tabs->SupportedInterfaceOrientations(), 30);
  auto session = sessions.OpenLaunchUrl(kGoodUrl);
  MainTabBarController lonely;
  // One tab means that index 1 does not exist, which is reported as a bad argument.
  lonely.SetViewControllers({std::make_shared<ui::ViewController>()});
  EXPECT_THROW(lonely.HandleUrl(*session), InvalidArgumentError);
  // Now index 1 exists but holds a plain controller, not the remote-control stack, so the error is
  // a failed cast.
  lonely.SetViewControllers({std::make_shared<ui::ViewController>(), std::make_shared<ui::ViewController>()});
  EXPECT_THROW(lonely.HandleUrl(*session), InvalidCastError);
}

// Points the main bundle at a temporary folder with version 1.2 and build 42, so that the expected
// suffix is fixed text, and puts the real folder back afterwards.
class UserAgentTest : public ::testing::Test {
 protected:
  UserAgentTest() {
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // bundle is pointed at the folder.
    std::ofstream(folder.Path() / "Info.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleShortVersionString</key><string>1.2</string>
<key>CFBundleVersion</key><string>42</string>
</dict></plist>)";
    ui::Bundle::Main().SetFolder(folder.Path());
  }
  ~UserAgentTest() override { ui::Bundle::Main().SetFolder(saved); }

  static AppHelpers::ScriptEvaluator Answering(std::optional<std::string> answer) {
    return [answer](std::string_view script, std::function<void(std::optional<std::string>)> done) {
      EXPECT_EQ(script, text::kUserAgentScript);
      // The answer is posted, not given inside the call, so BuildUserAgent only receives it if it
      // lets the main loop run while it waits.
      ui::MainLoop::Require().Post([answer, done] { done(answer); });
    };
  }

  ui::MainLoop loop;
  testing::TempFolder folder;
  // Read while the members are initialised, before the constructor's body changes the folder.
  fs::path saved = ui::Bundle::Main().Folder();
};

TEST_F(UserAgentTest, SuffixIsAppendedOnce) {
  const std::string suffix = " Korvi/1.2 (build 42; 1.2)";
  struct Case {
    std::optional<std::string> engine;
    std::string expected;
  };
  // An engine text that already ends in the full suffix is not given a second one. The 0.9 marker
  // alone does not count as the suffix, so it is still appended. No answer and an empty answer
  // both fall back to the default agent.
  const Case cases[] = {
      {"Mozilla/5.0 Engine", "Mozilla/5.0 Engine" + suffix},
      {"Mozilla/5.0 Engine" + suffix, "Mozilla/5.0 Engine" + suffix},
      {"Mozilla/5.0 Korvi/0.9 only one marker", "Mozilla/5.0 Korvi/0.9 only one marker" + suffix},
      {std::nullopt, std::string(text::kDefaultUserAgent) + suffix},
      {"", std::string(text::kDefaultUserAgent) + suffix},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AppHelpers::BuildUserAgent(Answering(c.engine), std::chrono::seconds(5)), c.expected);
  }
}

TEST_F(UserAgentTest, WaitEndsAtItsLimitWhenTheWebViewNeverAnswers) {
  std::function<void(std::optional<std::string>)> kept;
  // Keeps the callback without calling it, so only the time limit can end the wait.
  const auto silent = [&](std::string_view, std::function<void(std::optional<std::string>)> done) {
    kept = std::move(done);
  };
  const std::string agent = AppHelpers::BuildUserAgent(silent, std::chrono::milliseconds(20));
  EXPECT_EQ(agent, std::string(text::kDefaultUserAgent) + " Korvi/1.2 (build 42; 1.2)");
  // A late answer lands nowhere harmful.
  ASSERT_TRUE(kept);
  // BuildUserAgent has already returned, so the callback must own everything it touches and not
  // refer to that call's locals.
  kept(std::string("late"));
}

TEST_F(UserAgentTest, WithoutTheBundlesInformationTheProgramsOwnVersionIsTheProducts) {
  // Without the file neither version nor build is known, so the program's own version fills all
  // three places of the suffix.
  fs::remove(folder.Path() / "Info.plist");
  const std::string version = ConfigStore::Version().ToString();
  ASSERT_FALSE(version.empty());
  EXPECT_EQ(AppHelpers::BuildUserAgent(Answering("Mozilla/5.0 Engine"), std::chrono::seconds(5)),
            "Mozilla/5.0 Engine Korvi/" + version + " (build " + version + "; " + version + ")");
}

TEST_F(UserAgentTest, BundleValueOfAnotherKindGivesTheEmptyText) {
  std::ofstream(folder.Path() / "Info.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleVersion</key><integer>42</integer></dict></plist>)";
  testing::ScopedLogCapture log;
  // The build number is an integer where text is expected. The whole agent comes back empty, even
  // though the engine did answer.
  EXPECT_EQ(AppHelpers::BuildUserAgent(Answering("Engine"), std::chrono::seconds(5)), "");
}

// Logging set-up changes process-wide sinks. The sink in use is remembered before a test replaces
// it and put back at the end, along with clearing the file and system sinks, so later tests do not
// log into this one's objects.
class LogSetupTest : public ::testing::Test {
 protected:
  ~LogSetupTest() override {
    Logger::SetSink(saved);
    AppLogSetup::SetFileSink(nullptr);
    AppLogSetup::SetSystemSink(nullptr);
  }
  std::shared_ptr<ILogSink> saved = Logger::Sink();
  testing::ShellFixture fx;
  testing::TempFolder folder;
  std::shared_ptr<testing::RecordingLogSink> system = std::make_shared<testing::RecordingLogSink>();
};

TEST_F(LogSetupTest, FileSinkFailureFallsBackToTheSystemSink) {
  // Others may write in the folder: it is refused.
  const fs::path open = folder.Path() / "open";
  ASSERT_EQ(::mkdir(open.c_str(), 0777), 0);
  // mkdir applies the process's umask and may drop the write bits for others. Setting the mode
  // again makes the folder really open to all.
  ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
  AppLogSetup::InitializeLogging(system, open / "Logs");

  EXPECT_EQ(Logger::Sink(), system);
  EXPECT_EQ(AppLogSetup::SystemSink(), system);
  EXPECT_EQ(AppLogSetup::FileSink(), nullptr);
  // With no file sink the queries answer zero, empty or nothing, and the flush and the delete
  // below must simply return.
  EXPECT_EQ(AppLogSetup::GetLogFilesSize(), 0);
  EXPECT_TRUE(AppLogSetup::GetLogFiles().empty());
  EXPECT_FALSE(AppLogSetup::CreateShareArchive().has_value());
  AppLogSetup::FlushLogFile();
  AppLogSetup::DeleteLogFiles();
  bool reported = false;
  // The fallback must not be silent: the reason for it is expected as an exception record in the
  // system sink.
  for (const auto& record : system->Records()) reported = reported || record.kind == "Exception";
  EXPECT_TRUE(reported);
  // Nothing stored: level 1 and no modules.
  EXPECT_EQ(Logger::Level(), 1);
  EXPECT_EQ(Logger::ModuleMask(), 0u);
}

TEST_F(LogSetupTest, UsableFolderGetsTheFileSinkWritingThroughToTheSystemSink) {
  AppLogSetup::InitializeLogging(system, folder.Path() / "Logs");
  auto files = AppLogSetup::FileSink();
  ASSERT_NE(files, nullptr);
  EXPECT_EQ(Logger::Sink(), files);
  EXPECT_EQ(AppLogSetup::SystemSink(), system);
  Logger("Test").Error("one line");
  // The line may still be waiting in the sink, so it is flushed before the files are counted and
  // measured.
  AppLogSetup::FlushLogFile();
  EXPECT_EQ(AppLogSetup::GetLogFiles().size(), 1u);
  EXPECT_GT(AppLogSetup::GetLogFilesSize(), 0);
  // The one logged line must appear here as well, which shows that the file sink passes records
  // on.
  EXPECT_FALSE(system->Records().empty());
}

}  // namespace
}  // namespace korvi
