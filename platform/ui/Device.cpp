/*
 * Holds the one set of device facts and announces orientation changes. The new orientation is
 * stored before the post, so observers that ask the device read the new value; Reset, which the
 * constructor also uses, restores the defaults without posting.
 */
#include "platform/ui/Device.h"

#include "platform/ui/Notifications.h"

namespace korvi::ui {

Device& Device::Current() {
  static Device device;
  return device;
}

void Device::SetOrientationByUser(DeviceOrientation orientation) {
  if (orientation == orientation_) return;
  orientation_ = orientation;
  NotificationCenter::Default().Post(Notification{notification::kDeviceOrientationDidChange, this, {}});
}

void Device::Reset() {
  idiom_ = UserInterfaceIdiom::Phone;
  orientation_ = DeviceOrientation::Portrait;
  screen_ = {0, 0, 375, 667};
  scale_ = 2;
  style_ = UserInterfaceStyle::Light;
  major_ = 12;
}

}  // namespace korvi::ui
