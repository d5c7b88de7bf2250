// Facts of the device the UI runs on: its idiom, its physical orientation,
// the screen and the appearance the user chose. A test sets them as the user
// or the system would; changing the orientation posts the platform's
// notification. Main thread only.
#pragma once

#include "platform/ui/Geometry.h"

namespace korvi::ui {

enum class UserInterfaceIdiom { Phone = 0, Pad = 1 };

// The device's physical orientation, by the platform's values.
enum class DeviceOrientation { Unknown = 0, Portrait = 1, PortraitUpsideDown = 2, LandscapeLeft = 3, LandscapeRight = 4,
                               FaceUp = 5, FaceDown = 6 };

// The interface's orientation, by the platform's values.
enum class InterfaceOrientation { Unknown = 0, Portrait = 1, PortraitUpsideDown = 2, LandscapeLeft = 4,
                                  LandscapeRight = 3 };

inline bool IsLandscape(InterfaceOrientation o) {
  return o == InterfaceOrientation::LandscapeLeft || o == InterfaceOrientation::LandscapeRight;
}

// The appearance, by the platform's values: 2 is dark.
enum class UserInterfaceStyle { Unspecified = 0, Light = 1, Dark = 2 };

class Device {
 public:
  static Device& Current();

  UserInterfaceIdiom Idiom() const { return idiom_; }
  void SetIdiom(UserInterfaceIdiom idiom) { idiom_ = idiom; }
  DeviceOrientation Orientation() const { return orientation_; }
  // The user turns the device: posts the orientation-change notification
  // when the orientation differs.
  void SetOrientationByUser(DeviceOrientation orientation);
  // The screen's size in points, in the current interface orientation.
  Rect ScreenBounds() const { return screen_; }
  void SetScreenBounds(Rect bounds) { screen_ = bounds; }
  double ScreenScale() const { return scale_; }
  void SetScreenScale(double scale) { scale_ = scale; }
  UserInterfaceStyle InterfaceStyle() const { return style_; }
  void SetInterfaceStyle(UserInterfaceStyle style) { style_ = style; }
  // The system's version, as major and minor numbers.
  int SystemMajorVersion() const { return major_; }
  void SetSystemMajorVersion(int major) { major_ = major; }

  // Back to a phone in portrait, 375 x 667 points, light appearance.
  void Reset();

 private:
  Device() { Reset(); }
  UserInterfaceIdiom idiom_{};
  DeviceOrientation orientation_{};
  Rect screen_;
  double scale_ = 2;
  UserInterfaceStyle style_{};
  int major_ = 12;
};

}  // namespace korvi::ui
