// Program entry: the start-up of the app. Installs the settings store, the log
// sinks, the stored log configuration and the platform object, then reports
// the installation's identity and where its log files are.
#include <cstdio>
#include <exception>
#include <memory>

#include "foundation/logging/AppLogSinks.h"
#include "foundation/platform/AppPlatform.h"
#include "foundation/settings/ConfigStore.h"
#include "foundation/text/GuidText.h"
#include "foundation/logging/LogConfiguration.h"
#include "foundation/logging/Logger.h"
#include "foundation/settings/UserDefaultsBackend.h"
#include "transports/tls/TlsClientConnection.h"
#include "transports/tls/TlsUpgradeSession.h"
#include "transports/websocket/WebSocketTransport.h"

namespace {

const korvi::Logger& AppLog() {
  static const korvi::Logger log("Korvi.App");
  return log;
}

}  // namespace

int main() {
  using namespace korvi;
  try {
    const auto settings = std::make_shared<UserDefaultsBackend>();
    ConfigStore::SetBackend(settings);
    const AppLogSinks sinks = InstallAppLogSinks();

    // One start-up line at information level, whatever the stored level.
    const int32_t level = Logger::Level();
    Logger::SetLevel(kLogInfo);
    AppLog().Info("Korvi starting, settings version {0}", ConfigStore::Version().ToString());
    Logger::SetLevel(level);
    LogConfiguration::Load();
    // Settings that started empty are reported now that the line can reach the
    // log files, whatever level was stored.
    const int32_t loadedLevel = Logger::Level();
    if (loadedLevel < kLogError) Logger::SetLevel(kLogError);
    settings->ReportLoadProblem();
    Logger::SetLevel(loadedLevel);
    // Device facts and the system relay lookup come from here on.
    InstallAppPlatform();
    // The transports are registered before anything can connect.
    TlsTransportFactory::RegisterTlsTransport();
    WebSocketTransportFactory::RegisterWebSocketTransport();
    TlsUpgradeProvider::Install();

    std::printf("Korvi\n");
    std::printf("  installation id: %s\n", GuidToText(ConfigStore::InstallationId()).c_str());
    std::printf("  client number:   %s\n", ConfigStore::ClientNumber().c_str());
    std::printf("  log level:       %d, module mask 0x%llX\n", Logger::Level(),
                static_cast<unsigned long long>(Logger::ModuleMask()));
    if (sinks.files) {
      sinks.files->FlushToFile();
      std::printf("  log folder:      %s (%lld bytes in %zu files)\n", sinks.files->Directory().c_str(),
                  static_cast<long long>(sinks.files->TotalSize()), sinks.files->ListFiles().size());
    } else {
      std::printf("  log folder:      not available, logging to the system log\n");
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "korvi: %s\n", e.what());
    return 1;
  }
}
