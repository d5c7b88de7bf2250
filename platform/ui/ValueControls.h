// Controls that hold a value: switch, stepper, slider and segmented control.
// Setting the value from code raises nothing; the ...ByUser calls change it as
// the user would and send ValueChanged. Main thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/Image.h"

namespace korvi::ui {

class Switch : public Control {
 public:
  // A switch has a fixed size of its own.
  static constexpr Size kSize{51, 31};
  Switch() : Control(Rect({0, 0}, kSize)) {}

  bool On() const { return on_; }
  void SetOn(bool on) { on_ = on; }
  // The user flips the switch.
  bool ToggleByUser();
  Size SizeThatFits(Size) const override { return kSize; }

 private:
  bool on_ = false;
};

class Stepper : public Control {
 public:
  double Value() const { return value_; }
  // Clamped to the range.
  void SetValue(double value);
  void SetRange(double minimum, double maximum);
  void SetStepValue(double step) { step_ = step > 0 ? step : step_; }
  void SetWraps(bool wraps) { wraps_ = wraps; }
  // The user presses plus; ValueChanged only when the value moved.
  bool IncrementByUser() { return StepByUser(+1); }

 private:
  bool StepByUser(int direction);
  double value_ = 0;
  double min_ = 0;
  double max_ = 100;
  double step_ = 1;
  bool wraps_ = false;
};

class Slider : public Control {
 public:
  float Value() const { return value_; }
  // Clamped to the range.
  void SetValue(float value);
  void SetMinimum(float minimum);
  void SetMaximum(float maximum);
  // The user drags the thumb (after TouchDownByUser): the value moves and
  // ValueChanged is sent.
  bool DragByUser(float value);
  // A whole slide: touch down, drag to value, touch up inside.
  bool SlideByUser(float value);

 private:
  float value_ = 0;
  float min_ = 0;
  float max_ = 1;
};

class SegmentedControl : public Control {
 public:
  static constexpr int kNoSegment = -1;
  SegmentedControl() = default;
  explicit SegmentedControl(const std::vector<std::string>& titles);

  int NumberOfSegments() const { return static_cast<int>(segments_.size()); }
  // Adds a segment at index (clamped to the end).
  void InsertSegment(std::string title, int index);
  void InsertSegment(Image image, int index);
  void RemoveAllSegments();
  std::string TitleAt(int index) const;
  std::optional<Image> ImageAt(int index) const;
  void SetTitle(std::string title, int index);
  void SetImage(std::optional<Image> image, int index);
  double WidthAt(int index) const;
  void SetWidth(double width, int index);
  bool SegmentEnabled(int index) const;
  void SetSegmentEnabled(bool enabled, int index);

  int SelectedIndex() const { return selected_; }
  // kNoSegment or a valid index; anything else is refused with InvalidArgumentError.
  void SetSelectedIndex(int index);
  // A momentary control selects nothing after a tap.
  bool Momentary() const { return momentary_; }
  void SetMomentary(bool momentary) { momentary_ = momentary; }
  // The user taps segment index: it becomes selected and ValueChanged is sent.
  bool SelectByUser(int index);

 private:
  struct Segment {
    std::string title;
    std::optional<Image> image;
    double width = 0;
    bool enabled = true;
  };
  const Segment& At(int index) const;
  Segment& At(int index);
  std::vector<Segment> segments_;
  int selected_ = kNoSegment;
  bool momentary_ = false;
};

}  // namespace korvi::ui
