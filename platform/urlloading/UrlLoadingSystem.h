// The URL loading system: the registered protocol classes are asked, the
// latest first, whether they take a request; the first that does handles it,
// else the loading system's own http(s) protocol does; a request nobody takes
// fails with url_error::kUnsupportedUrl. Every load runs on a loading thread
// of its own.
//
// Threads: any; the registry has its own lock.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/urlloading/LoadingThread.h"
#include "platform/urlloading/UrlProtocol.h"

namespace korvi {

struct UrlProtocolClass {
  std::string name;
  std::function<bool(const UrlRequest&)> canInit;
  std::function<std::shared_ptr<UrlProtocol>(const UrlRequest&, std::shared_ptr<IUrlProtocolClient>)> create;
};

// One load in progress. Dropping it (or Cancel) stops the protocol on its
// loading thread; the client hears nothing more after the protocol stopped.
// Dropping it waits for the loading thread to end. A protocol holds its
// loading thread weakly (LoadingThread::CurrentWeak()).
class UrlLoad {
 public:
  UrlLoad(std::shared_ptr<LoadingThread> thread, std::shared_ptr<UrlProtocol> protocol);
  ~UrlLoad();
  UrlLoad(const UrlLoad&) = delete;
  UrlLoad& operator=(const UrlLoad&) = delete;

  void Cancel();
  // Null when no protocol took the request.
  const std::shared_ptr<UrlProtocol>& Protocol() const { return protocol_; }

 private:
  std::shared_ptr<LoadingThread> thread_;
  std::shared_ptr<UrlProtocol> protocol_;
  bool cancelled_ = false;
};

class UrlLoadingSystem {
 public:
  // A class of the same name is replaced (and asked first from now on).
  static void RegisterProtocolClass(UrlProtocolClass protocolClass);
  static void UnregisterProtocolClass(const std::string& name);
  static bool IsRegistered(const std::string& name);

  // The protocol that takes request, or null.
  static std::shared_ptr<UrlProtocol> ProtocolFor(const UrlRequest& request, std::shared_ptr<IUrlProtocolClient> client);
  // Starts loading request on a new loading thread.
  static std::unique_ptr<UrlLoad> Start(const UrlRequest& request, std::shared_ptr<IUrlProtocolClient> client);
};

}  // namespace korvi
