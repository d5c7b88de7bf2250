// Interface files by name. The headless layer has no file format for them:
// each interface is a builder function, registered under its file name, that
// creates the views, sets the owner's outlets and wires its actions. Loading
// one calls AwakeFromInterface on every view it built, as the platform does
// once the outlets are connected.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace korvi::ui {

class ViewController;

// Builds an interface's root view; owner is the controller that loads it, or
// null when a view is loaded on its own.
using InterfaceBuilder = std::function<std::shared_ptr<View>(ViewController* owner)>;

class InterfaceFiles {
 public:
  // Registers (or replaces) the interface named name. Any thread.
  static void Register(const std::string& name, InterfaceBuilder builder);
  static bool Has(const std::string& name);
  // Builds the interface; throws InvalidOperationError when none has that name.
  static std::shared_ptr<View> Load(const std::string& name, ViewController* owner = nullptr);
};

}  // namespace korvi::ui
