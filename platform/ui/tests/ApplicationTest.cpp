/*
 * Drives the shared application, the device and the notification center through the calls the
 * system or user would make, then checks states, return values and posted notifications. These
 * objects are process-wide singletons, so the tests reset the application and the device to keep
 * one test's state out of the next. Observers live as long as their subscriptions, which the tests
 * hold in local variables.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/MainLoop.h"
#include "platform/ui/Notifications.h"

namespace korvi::ui {
namespace {

class ApplicationTest : public ::testing::Test {
 protected:
  // The constructor body runs after the members are built and the destructor body before they go,
  // so the main loop exists during both resets.
  ApplicationTest() { app.Reset(); }
  ~ApplicationTest() override { app.Reset(); }
  MainLoop loop;
  Application& app = Application::Shared();
};

TEST_F(ApplicationTest, ExpirationHandlersRunAndUnendedTasksAreEndedByForce) {
  BackgroundTaskId polite = kInvalidBackgroundTask;
  // The handler captures the id by reference because the id is known only after this call returns;
  // a copy would hold the invalid value.
  polite = app.BeginBackgroundTask("close session", [&] { EXPECT_TRUE(app.EndBackgroundTask(polite)); });
  int careless_ran = 0;
  const BackgroundTaskId careless = app.BeginBackgroundTask("other", [&] { ++careless_ran; });
  EXPECT_NE(polite, kInvalidBackgroundTask);
  EXPECT_NE(polite, careless);
  EXPECT_EQ(app.ActiveBackgroundTaskCount(), 2u);

  // Both handlers run, but only the careless task is still open afterwards, so the count of tasks
  // ended by force is 1, not 2.
  EXPECT_EQ(app.ExpireBackgroundTasksBySystem(), 1u);
  EXPECT_EQ(careless_ran, 1);
  EXPECT_EQ(app.ActiveBackgroundTaskCount(), 0u);
  // The forced end already used up this id, so ending it again reports false.
  EXPECT_FALSE(app.EndBackgroundTask(careless));
}

TEST_F(ApplicationTest, TasksEndedInTimeNeverExpire) {
  int expired = 0;
  const BackgroundTaskId id = app.BeginBackgroundTask("t", [&] { ++expired; });
  EXPECT_TRUE(app.EndBackgroundTask(id));
  EXPECT_FALSE(app.EndBackgroundTask(id));
  EXPECT_EQ(app.ExpireBackgroundTasksBySystem(), 0u);
  EXPECT_EQ(expired, 0);
}

TEST_F(ApplicationTest, BackgroundAndForegroundPostTheirNotificationsInOrder) {
  struct Delegate : IApplicationDelegate {
    bool OpenUrl(Application&, const std::string& url, const LaunchOptions&) override {
      urls.push_back(url);
      return true;
    }
    std::vector<std::string> urls;
  } delegate;
  std::vector<std::string> seen;
  auto& center = NotificationCenter::Default();
  // Declared after the list the observers write to, so the subscriptions are destroyed first.
  std::vector<Subscription> subs;
  for (const char* name : {notification::kWillResignActive, notification::kDidEnterBackground,
                           notification::kWillEnterForeground, notification::kDidBecomeActive})
    subs.push_back(center.AddObserver(name, [&seen, name](const Notification&) { seen.push_back(name); }));

  // Launching posts only the last of the four names, which is why the expected list starts with it
  // and holds five entries.
  EXPECT_TRUE(app.Launch(&delegate));
  EXPECT_EQ(app.State(), ApplicationState::Active);
  app.EnterBackgroundByUser();
  EXPECT_EQ(app.State(), ApplicationState::Background);
  app.EnterBackgroundByUser();  // already there: nothing more
  app.EnterForegroundByUser();
  EXPECT_EQ(seen, (std::vector<std::string>{notification::kDidBecomeActive, notification::kWillResignActive,
                                            notification::kDidEnterBackground, notification::kWillEnterForeground,
                                            notification::kDidBecomeActive}));
  EXPECT_TRUE(app.OpenUrlBySystem("korvi://connect?host=a"));
  EXPECT_EQ(delegate.urls, std::vector<std::string>{"korvi://connect?host=a"});
}

TEST_F(ApplicationTest, OpenUrlRequestsAreRecorded) {
  EXPECT_TRUE(app.OpenUrl("https://example.com/help"));
  app.SetCanOpenUrls(false);
  // A refused request returns false but is still recorded below.
  EXPECT_FALSE(app.OpenUrl("mailto:x"));
  EXPECT_EQ(app.OpenedUrls(), (std::vector<std::string>{"https://example.com/help", "mailto:x"}));
}

TEST(DeviceTest, TurningTheDevicePostsOnlyRealChanges) {
  Device& device = Device::Current();
  device.Reset();
  int posted = 0;
  auto sub = NotificationCenter::Default().AddObserver(notification::kDeviceOrientationDidChange,
                                                       [&](const Notification&) { ++posted; });
  // Portrait is already the orientation after a reset, so only FaceUp and LandscapeLeft count,
  // giving 2.
  device.SetOrientationByUser(DeviceOrientation::Portrait);
  device.SetOrientationByUser(DeviceOrientation::FaceUp);
  device.SetOrientationByUser(DeviceOrientation::LandscapeLeft);
  EXPECT_EQ(posted, 2);
  EXPECT_EQ(device.Orientation(), DeviceOrientation::LandscapeLeft);
  device.Reset();
}

TEST(NotificationCenterTest, ObserversEndWithTheirSubscriptionAndReadTypedInfo) {
  auto& center = NotificationCenter::Default();
  std::optional<Rect> frame;
  int calls = 0;
  {
    auto sub = center.AddObserver(notification::kKeyboardWillShow, [&](const Notification& n) {
      ++calls;
      frame = n.Info<Rect>(notification::kKeyboardFrameEndKey);
      // Asking for the wrong type gives an empty optional, not an exception.
      EXPECT_FALSE(n.Info<int>(notification::kKeyboardFrameEndKey).has_value());
    });
    PostKeyboardWillShow({0, 400, 375, 267});
  }
  // The subscription ended with the block above, so this second frame changes neither the count
  // nor the stored rectangle.
  PostKeyboardWillShow({0, 0, 1, 1});
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(frame, (Rect{0, 400, 375, 267}));
}

}  // namespace
}  // namespace korvi::ui
