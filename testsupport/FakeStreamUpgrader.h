// A stream upgrader for tests: instead of a TLS handshake it returns a stream
// the test chose (or null, or throws), and records what it was given and
// whether the transport was paused while it ran. Install() makes the
// process-wide fallback provider hand out this upgrader; the returned guard
// removes it again.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "protocol/transport/Transport.h"

namespace korvi {


class FakeStreamUpgrader : public IStreamUpgrader {
 public:
  struct Behaviour {
    std::shared_ptr<Stream> result;   // what Upgrade returns (may be null)
    std::exception_ptr failure;       // thrown by Upgrade instead, when set
    bool flushAfterWrite = true;
    // Runs inside Upgrade, before it returns or throws (the "handshake").
    std::function<void(const std::shared_ptr<Stream>& current)> during;
  };

  explicit FakeStreamUpgrader(Behaviour behaviour) : behaviour_(std::move(behaviour)) {}

  std::shared_ptr<Stream> Upgrade(std::shared_ptr<Stream> current, const StreamUpgradeRequest& request) override;
  bool FlushAfterWrite() const override { return behaviour_.flushAfterWrite; }
  void Close() override;

  int Upgrades() const;
  int Closes() const;
  std::string Host() const;
  std::shared_ptr<Stream> Given() const;

  // Installs a provider that hands out `upgrader` (shared; each call wraps the
  // same object). Removing the guard restores an empty provider.
  struct Installed {
    ~Installed();
  };
  static std::unique_ptr<Installed> Install(std::shared_ptr<FakeStreamUpgrader> upgrader);
  static std::unique_ptr<Installed> InstallNone();

 private:
  Behaviour behaviour_;
  mutable std::mutex mutex_;
  int upgrades_ = 0;
  int closes_ = 0;
  std::string host_;
  std::shared_ptr<Stream> given_;
};

}  // namespace korvi
