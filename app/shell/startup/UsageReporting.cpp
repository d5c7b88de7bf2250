/*
 * Keeps an in-memory list of reporting requests: each start reads the key from the settings, logs
 * the two services and appends a record, which callers can read back or clear.
 */
#include "app/shell/startup/UsageReporting.h"

#include "app/shell/ShellLog.h"
#include "app/shell/startup/StartupTexts.h"
#include "foundation/settings/ConfigStore.h"

namespace korvi {

namespace {

std::vector<UsageReporting::StartRequest>& Recorded() {
  // Created on first use and shared by the three methods, without a lock.
  static std::vector<UsageReporting::StartRequest> starts;
  return starts;
}

}  // namespace

void UsageReporting::Start() {
  namespace text = startup_text;
  StartRequest request;
  request.key = ConfigStore::Backend()->GetString(text::kReportingKeySetting).value_or("");
  request.services = {std::string(text::kUsageService), std::string(text::kCrashService)};
  ShellLog().Info(log_module::kApp, text::kReportingLine, request.services[0], request.services[1]);
  // Moved last, because the log line above still reads the services.
  Recorded().push_back(std::move(request));
}

// Refers to the live list, so a later start or reset changes what the caller sees.
const std::vector<UsageReporting::StartRequest>& UsageReporting::Starts() { return Recorded(); }

void UsageReporting::Reset() { Recorded().clear(); }

}  // namespace korvi
