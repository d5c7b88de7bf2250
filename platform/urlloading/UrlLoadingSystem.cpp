/*
 * Picks a protocol for a request from a process-wide registry and runs it on a loading thread made
 * for that load. Start chooses the protocol on the caller's thread, queues StartLoading and
 * returns a UrlLoad owning both thread and protocol. Stopping is queued on the same thread, so it
 * comes after the start.
 */
#include "platform/urlloading/UrlLoadingSystem.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/urlloading/HttpUrlProtocol.h"

namespace korvi {

namespace {

struct Registry {
  std::mutex mutex;
  std::vector<UrlProtocolClass> classes;  // asked from the back
};

Registry& TheRegistry() {
  // Built on the first call, which the language makes thread-safe, so a class can be registered
  // even during static initialisation.
  static Registry registry;
  return registry;
}

// The load's protocol when nobody takes the request: it fails at once.
class UnsupportedUrlProtocol final : public UrlProtocol {
 public:
  using UrlProtocol::UrlProtocol;
  void StartLoading() override {
    if (auto* client = Client()) {
      client->DidFailWithError(*this, UrlError{url_error::kUnsupportedUrl, "unsupported URL", Request().url});
    }
  }
  void StopLoading() override {}
};

}  // namespace

UrlLoad::UrlLoad(std::shared_ptr<LoadingThread> thread, std::shared_ptr<UrlProtocol> protocol)
    : thread_(std::move(thread)), protocol_(std::move(protocol)) {}

UrlLoad::~UrlLoad() {
  Cancel();
  // The protocol stops on its thread; the thread ends after that (protocols
  // hold their thread only weakly, so this is its last owner).
  protocol_.reset();
  thread_.reset();
}

void UrlLoad::Cancel() {
  if (cancelled_) return;
  cancelled_ = true;
  // The queued work holds its own reference, so the protocol outlives the reset in the destructor
  // until StopLoading has run.
  thread_->Perform([protocol = protocol_] { protocol->StopLoading(); });
}

void UrlLoadingSystem::RegisterProtocolClass(UrlProtocolClass protocolClass) {
  auto& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  // Erasing first and appending after moves a replaced class to the back: with A, B registered,
  // registering A again gives B, A, and A is asked first.
  std::erase_if(registry.classes, [&](const UrlProtocolClass& c) { return c.name == protocolClass.name; });
  registry.classes.push_back(std::move(protocolClass));
}

void UrlLoadingSystem::UnregisterProtocolClass(const std::string& name) {
  auto& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  std::erase_if(registry.classes, [&](const UrlProtocolClass& c) { return c.name == name; });
}

bool UrlLoadingSystem::IsRegistered(const std::string& name) {
  auto& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  return std::any_of(registry.classes.begin(), registry.classes.end(),
                     [&](const UrlProtocolClass& c) { return c.name == name; });
}

std::shared_ptr<UrlProtocol> UrlLoadingSystem::ProtocolFor(const UrlRequest& request,
                                                           std::shared_ptr<IUrlProtocolClient> client) {
  std::vector<UrlProtocolClass> classes;
  {
    auto& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    classes = registry.classes;
  }
  // A class's own test may take the registry lock of its own: asked with none held.
  for (auto it = classes.rbegin(); it != classes.rend(); ++it) {
    // The client is moved only once a class has accepted, so a refusal leaves it intact for the
    // next candidate. A class lacking either function is passed over.
    if (it->canInit && it->create && it->canInit(request)) return it->create(request, std::move(client));
  }
  if (HttpUrlProtocol::CanInit(request)) return std::make_shared<HttpUrlProtocol>(request, std::move(client));
  return nullptr;
}

std::unique_ptr<UrlLoad> UrlLoadingSystem::Start(const UrlRequest& request, std::shared_ptr<IUrlProtocolClient> client) {
  // Passed as a copy, because the fallback below still needs the client when no protocol comes
  // back.
  auto protocol = ProtocolFor(request, client);
  if (!protocol) protocol = std::make_shared<UnsupportedUrlProtocol>(request, std::move(client));
  auto thread = std::make_shared<LoadingThread>();
  // Queued before the UrlLoad exists, so no Cancel can get ahead of it.
  thread->Perform([protocol] { protocol->StartLoading(); });
  return std::make_unique<UrlLoad>(std::move(thread), std::move(protocol));
}

}  // namespace korvi
