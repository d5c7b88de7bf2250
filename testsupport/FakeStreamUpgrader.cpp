/*
 * Puts a test's own upgrader behind the process-wide fallback provider. Each request to the
 * provider creates a new thin wrapper that forwards to one shared fake, so the counts and the last
 * host and stream gather in a single place however many upgraders are handed out. The mutex guards
 * those records, while the behaviour is set at construction and read without it.
 */
#include "testsupport/FakeStreamUpgrader.h"

namespace korvi {

namespace {

// Hands the shared fake out as the unique upgrader the provider must return.
class SharedUpgrader : public IStreamUpgrader {
 public:
  explicit SharedUpgrader(std::shared_ptr<FakeStreamUpgrader> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<Stream> Upgrade(std::shared_ptr<Stream> current, const StreamUpgradeRequest& request) override {
    return inner_->Upgrade(std::move(current), request);
  }
  bool FlushAfterWrite() const override { return inner_->FlushAfterWrite(); }
  void Close() override { inner_->Close(); }

 private:
  std::shared_ptr<FakeStreamUpgrader> inner_;
};

}  // namespace

std::shared_ptr<Stream> FakeStreamUpgrader::Upgrade(std::shared_ptr<Stream> current,
                                                    const StreamUpgradeRequest& request) {
  {
    std::lock_guard lock(mutex_);
    ++upgrades_;
    host_ = request.host;
    // Shares ownership, so the stream given last stays alive until another Upgrade or the end of
    // the fake.
    given_ = current;
  }
  // Runs with the mutex released, so the callback may call Upgrades, Given or Close on this fake
  // without deadlock. It comes before the failure check, so it also runs when Upgrade is going to
  // throw.
  if (behaviour_.during) behaviour_.during(current);
  if (behaviour_.failure) std::rethrow_exception(behaviour_.failure);
  return behaviour_.result;
}

void FakeStreamUpgrader::Close() {
  std::lock_guard lock(mutex_);
  ++closes_;
}

int FakeStreamUpgrader::Upgrades() const {
  std::lock_guard lock(mutex_);
  return upgrades_;
}

int FakeStreamUpgrader::Closes() const {
  std::lock_guard lock(mutex_);
  return closes_;
}

std::string FakeStreamUpgrader::Host() const {
  std::lock_guard lock(mutex_);
  return host_;
}

std::shared_ptr<Stream> FakeStreamUpgrader::Given() const {
  std::lock_guard lock(mutex_);
  return given_;
}

// Clears the provider instead of putting an earlier one back, so the lives of two guards must not
// overlap.
FakeStreamUpgrader::Installed::~Installed() { SetFallbackUpgraderProvider(nullptr); }

std::unique_ptr<FakeStreamUpgrader::Installed> FakeStreamUpgrader::Install(
    std::shared_ptr<FakeStreamUpgrader> upgrader) {
  // The captured pointer keeps the fake alive for as long as the provider is installed.
  SetFallbackUpgraderProvider([upgrader] { return std::make_unique<SharedUpgrader>(upgrader); });
  return std::make_unique<Installed>();
}

std::unique_ptr<FakeStreamUpgrader::Installed> FakeStreamUpgrader::InstallNone() {
  // Here a provider is present but yields a null upgrader, which is a different case from having
  // no provider at all.
  SetFallbackUpgraderProvider([] { return std::unique_ptr<IStreamUpgrader>(); });
  return std::make_unique<Installed>();
}

}  // namespace korvi
