// The system's own alert: a title, a message and buttons, each with a style
// and a handler, presented modally over a controller. A test plays the user by
// tapping a button; the alert dismisses itself first, then runs the handler.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ViewController.h"

namespace korvi::ui {

enum class AlertActionStyle { Default = 0, Cancel = 1, Destructive = 2 };

struct AlertAction {
  std::string title;
  AlertActionStyle style = AlertActionStyle::Default;
  std::function<void()> handler;
};

class AlertController : public ViewController {
 public:
  AlertController(std::string title, std::string message);

  const std::string& AlertTitle() const { return title_; }
  const std::string& Message() const { return message_; }
  void AddAction(AlertAction action) { actions_.push_back(std::move(action)); }
  const std::vector<AlertAction>& Actions() const { return actions_; }
  std::vector<std::string> ActionTitles() const;

  // The user taps button index: the alert is dismissed, then its handler runs.
  // False when the index names no button or the alert is not shown.
  bool TapActionByUser(std::size_t index);

 private:
  std::string title_;
  std::string message_;
  std::vector<AlertAction> actions_;
};

// The controller that shows nothing over it: the one a new modal controller
// is presented on.
ViewController& TopmostPresenter(ViewController& root);
// Where a controller inside containers presents: the topmost presenter over
// the outermost container that holds it, as the platform does.
ViewController& PresentationContext(ViewController& from);

}  // namespace korvi::ui
