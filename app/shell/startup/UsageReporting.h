// Where the app starts crash and usage reporting. No reporting service is
// reachable from here, so this stands in for its client: it records what
// start-up asked for, logs that nothing is sent, and sends nothing.
// Main thread only.
#pragma once

#include <string>
#include <vector>

namespace korvi {

class UsageReporting {
 public:
  struct StartRequest {
    std::string key;  // the configured reporting key, empty when none
    std::vector<std::string> services;
  };

  // What start-up would hand the reporting client: the key from the settings
  // and the two services, usage analytics and crash reports.
  static void Start();
  // Every start so far, oldest first.
  static const std::vector<StartRequest>& Starts();
  static void Reset();
};

}  // namespace korvi
