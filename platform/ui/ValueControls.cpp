/*
 * Changes the values of a switch, stepper, slider and segmented control. User actions first check
 * that the control takes input, then store the new value and send ValueChanged, so handlers read
 * the new state; the setters send nothing. Stepper and slider values are clamped again whenever
 * their range changes.
 */
#include "platform/ui/ValueControls.h"

#include <algorithm>
#include <string>

#include "foundation/core/KorviError.h"

namespace korvi::ui {

bool Switch::ToggleByUser() {
  if (!AcceptsUser()) return false;
  on_ = !on_;
  SendActions(ControlEvent::ValueChanged);
  return true;
}

void Stepper::SetValue(double value) { value_ = std::clamp(value, min_, max_); }

void Stepper::SetRange(double minimum, double maximum) {
  // Written as a negation so that NaN bounds are refused too; std::clamp needs ordered bounds.
  if (!(minimum <= maximum)) throw InvalidArgumentError("a stepper's minimum is above its maximum");
  min_ = minimum;
  max_ = maximum;
  value_ = std::clamp(value_, min_, max_);
}

bool Stepper::StepByUser(int direction) {
  if (!AcceptsUser()) return false;
  double next = value_ + direction * step_;
  // With a range of 0 to 10, a step of 3 and a value of 9, stepping up gives 12, which becomes 10,
  // or 0 when wrapping; the excess is not carried over.
  if (next > max_) next = wraps_ ? min_ : max_;
  if (next < min_) next = wraps_ ? max_ : min_;
  // At a bound without wrapping nothing changes, so no event is sent.
  if (next == value_) return false;
  value_ = next;
  SendActions(ControlEvent::ValueChanged);
  return true;
}

void Slider::SetValue(float value) { value_ = std::clamp(value, min_, max_); }

void Slider::SetMinimum(float minimum) {
  min_ = minimum;
  // The newer bound wins: on a range of 0 to 1, a minimum of 5 lifts both the maximum and the
  // value to 5.
  if (max_ < min_) max_ = min_;
  value_ = std::clamp(value_, min_, max_);
}

void Slider::SetMaximum(float maximum) {
  max_ = maximum;
  if (min_ > max_) min_ = max_;
  value_ = std::clamp(value_, min_, max_);
}

bool Slider::DragByUser(float value) {
  // Needs the highlight, so SlideByUser presses before it drags.
  if (!AcceptsUser() || !Highlighted()) return false;
  value_ = std::clamp(value, min_, max_);
  SendActions(ControlEvent::ValueChanged);
  return true;
}

bool Slider::SlideByUser(float value) {
  if (!TouchDownByUser()) return false;
  DragByUser(value);
  return TouchUpByUser(true);
}

SegmentedControl::SegmentedControl(const std::vector<std::string>& titles) {
  for (const auto& t : titles) InsertSegment(t, NumberOfSegments());
}

const SegmentedControl::Segment& SegmentedControl::At(int index) const {
  if (index < 0 || index >= NumberOfSegments())
    throw InvalidArgumentError("segment " + std::to_string(index) + " of " + std::to_string(NumberOfSegments()));
  return segments_[static_cast<std::size_t>(index)];
}

SegmentedControl::Segment& SegmentedControl::At(int index) {
  return const_cast<Segment&>(static_cast<const SegmentedControl*>(this)->At(index));
}

void SegmentedControl::InsertSegment(std::string title, int index) {
  const auto at = static_cast<std::ptrdiff_t>(std::clamp(index, 0, NumberOfSegments()));
  segments_.insert(segments_.begin() + at, Segment{std::move(title), std::nullopt});
  // Keeps the same segment selected: with 1 selected, inserting at 0 or 1 makes it 2, while
  // inserting at 2 leaves it.
  if (selected_ >= at) ++selected_;
}

void SegmentedControl::InsertSegment(Image image, int index) {
  const auto at = static_cast<std::ptrdiff_t>(std::clamp(index, 0, NumberOfSegments()));
  segments_.insert(segments_.begin() + at, Segment{std::string(), std::move(image)});
  if (selected_ >= at) ++selected_;
}

void SegmentedControl::RemoveAllSegments() {
  segments_.clear();
  selected_ = kNoSegment;
}

std::string SegmentedControl::TitleAt(int index) const { return At(index).title; }
std::optional<Image> SegmentedControl::ImageAt(int index) const { return At(index).image; }
void SegmentedControl::SetTitle(std::string title, int index) { At(index).title = std::move(title); }
void SegmentedControl::SetImage(std::optional<Image> image, int index) { At(index).image = std::move(image); }
double SegmentedControl::WidthAt(int index) const { return At(index).width; }
void SegmentedControl::SetWidth(double width, int index) { At(index).width = width; }
bool SegmentedControl::SegmentEnabled(int index) const { return At(index).enabled; }
void SegmentedControl::SetSegmentEnabled(bool enabled, int index) { At(index).enabled = enabled; }

void SegmentedControl::SetSelectedIndex(int index) {
  // Called only for its range check; code may select a disabled segment, which SelectByUser
  // refuses.
  if (index != kNoSegment) At(index);
  selected_ = index;
}

bool SegmentedControl::SelectByUser(int index) {
  if (!AcceptsUser() || !At(index).enabled) return false;
  selected_ = index;
  SendActions(ControlEvent::ValueChanged);
  // Cleared after the event, so that handlers can still read which segment was chosen.
  if (momentary_) selected_ = kNoSegment;
  return true;
}

}  // namespace korvi::ui
