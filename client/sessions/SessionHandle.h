// One session of the session layer: a remote client under a GUID, whose
// events are reduced to two outcomes, ready (Ready) or ended (Ended, with the
// error). SessionConnectOperation connects out to a host; SessionRequestOperation
// serves a request a per-kind listener delivered.
//
// Threads: Open, Start and Execute run on the registry's set-up task; the
// outcome events are raised on the client's threads. A handle raises at most
// one outcome, once, whichever threads the client's events come on; the
// outcome flag and the subscriptions are guarded by mutex_.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "client/sessions/EndpointAddress.h"
#include "client/sessions/RemoteClient.h"
#include "foundation/core/Event.h"
#include "foundation/logging/OwnerLogger.h"
#include "foundation/text/Guid.h"

namespace korvi {

class TransportRegistry;

struct SessionReadyArgs {
  Guid Id;
  std::shared_ptr<RemoteClient> Client;
};

struct SessionEndedArgs {
  Guid Id;
  std::exception_ptr Error;
};

// What a per-kind listener delivers: the request (the connected transport,
// as a std::shared_ptr<ITransport>) and where it came from.
struct KindServiceRequest {
  Reference Request;
  EndpointDescriptor Descriptor;
};

// The per-kind listener that TransportRegistry::CreateKindService makes; a
// kind-service factory registered there returns objects of this interface.
class IKindService {
 public:
  virtual ~IKindService() = default;
  virtual int32_t Start(int32_t argument) = 0;
  virtual int32_t Value() = 0;
  virtual int32_t Kind() = 0;
  // Blocks until the next request; a failure ends the registry's listening loop.
  virtual KindServiceRequest ReceiveRequest() = 0;
  virtual Reference Stop() = 0;
};

class SessionHandle {
 public:
  // `registry`: where the client's transports come from; the default one when null.
  SessionHandle(const Guid& id, std::shared_ptr<INegotiationSecurity> security, std::string settingsText,
                TransportRegistry* registry = nullptr);
  virtual ~SessionHandle();
  SessionHandle(const SessionHandle&) = delete;
  SessionHandle& operator=(const SessionHandle&) = delete;

  // Creates the client and listens to it. A failure of the client's
  // constructor goes to the caller, with nothing attached.
  void Open(bool serviceMode, bool proposeChannelOption, bool autoClose);
  // Stops listening to the client; later events of it reach no handler.
  void Detach();

  const Guid& Id() const { return id_; }
  std::shared_ptr<INegotiationSecurity> Security() const { return security_; }
  void SetSecurity(std::shared_ptr<INegotiationSecurity> security) { security_ = std::move(security); }
  const std::string& SettingsText() const { return settings_text_; }
  void SetSettingsText(std::string text) { settings_text_ = std::move(text); }
  std::shared_ptr<RemoteClient> Client() const;

  Event<SessionReadyArgs> Ready;
  Event<SessionEndedArgs> Ended;

 protected:
  OwnerLogger log_;

 private:
  // True for the first outcome only; detaches the client's handlers.
  bool Finish();

  Guid id_;
  std::shared_ptr<INegotiationSecurity> security_;
  std::string settings_text_;
  TransportRegistry* registry_;

  mutable std::mutex mutex_;
  std::shared_ptr<RemoteClient> client_;     // guarded by mutex_
  std::vector<Subscription> subscriptions_;  // guarded by mutex_
  bool finished_ = false;                    // guarded by mutex_
};

class SessionConnectOperation final : public SessionHandle {
 public:
  SessionConnectOperation(const Guid& id, std::shared_ptr<INegotiationSecurity> security, std::string settingsText,
                          TransportRegistry* registry = nullptr);

  void Start(const std::string& scheme, int32_t port, const std::string& target, const std::string& host,
             const std::string& settings, const std::string& pending, uint8_t receiveChannel, uint8_t sendChannel,
             int32_t channelOption, std::shared_ptr<INegotiationCredentials> credentials,
             std::optional<PinnedCertificate> certificate, bool proposeChannelOption, bool autoClose,
             std::optional<Guid> identity);
};

class SessionRequestOperation final : public SessionHandle {
 public:
  SessionRequestOperation(const Guid& id, std::shared_ptr<IKindService> source, Reference request,
                          EndpointDescriptor descriptor, std::shared_ptr<INegotiationSecurity> security,
                          std::string settingsText, TransportRegistry* registry = nullptr);

  // Opens the client in service mode and starts it on the request's transport;
  // InvalidCastError when the request holds no transport.
  void Execute();

  const std::shared_ptr<IKindService>& Source() const { return source_; }
  const Reference& Request() const { return request_; }
  const EndpointDescriptor& Descriptor() const { return descriptor_; }

 private:
  std::shared_ptr<IKindService> source_;
  Reference request_;
  EndpointDescriptor descriptor_;
};

}  // namespace korvi
