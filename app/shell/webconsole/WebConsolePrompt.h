// A question a web console puts to the user while it is checked or shown
// (its certificate, a sign-in, whether to keep a password, a failure), as a
// plain record a native view shows in a dialog of its own. The answer is
// given once, on the main thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace korvi {

struct WebConsolePromptAnswer {
  // 0: the cancel button (or the dialog closed); i + 1: buttons[i].
  int button = 0;
  std::string user;
  std::string password;
  bool keep = false;
};

struct WebConsolePrompt {
  std::string title;
  std::string message;
  // Button 0; empty when the prompt has no cancel button.
  std::string cancel;
  std::vector<std::string> buttons;
  // Whether the prompt asks for a user name and password, prefilled with these.
  bool credentials = false;
  std::string user;
  std::string password;
  // The caption of the "keep" switch; empty: the prompt has none.
  std::string keepCaption;
  std::function<void(const WebConsolePromptAnswer&)> answer;
};

}  // namespace korvi
