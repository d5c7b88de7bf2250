#include "platform/ui/AlertController.h"

#include "platform/ui/MainLoop.h"

namespace korvi::ui {

AlertController::AlertController(std::string title, std::string message)
    : title_(std::move(title)), message_(std::move(message)) {}

std::vector<std::string> AlertController::ActionTitles() const {
  std::vector<std::string> titles;
  for (const auto& action : actions_) titles.push_back(action.title);
  return titles;
}

bool AlertController::TapActionByUser(std::size_t index) {
  RequireMainThread("AlertController::TapActionByUser");
  if (index >= actions_.size() || Presenting() == nullptr) return false;
  // The handler may present something new on the same controller, so the
  // alert is gone before it runs. Dismissing may free the alert: only the
  // local copy of the handler is used after it.
  auto handler = actions_[index].handler;
  Presenting()->DismissPresented(false);
  if (handler) handler();
  return true;
}

ViewController& TopmostPresenter(ViewController& root) {
  ViewController* top = &root;
  while (top->Presented() != nullptr) top = top->Presented();
  return *top;
}

ViewController& PresentationContext(ViewController& from) {
  ViewController* outer = &from;
  while (outer->Parent() != nullptr || outer->Presenting() != nullptr) {
    outer = outer->Parent() != nullptr ? outer->Parent() : outer->Presenting();
  }
  return TopmostPresenter(*outer);
}

}  // namespace korvi::ui
