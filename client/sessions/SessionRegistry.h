// Not run by the program: this folder is the session layer, the API an
// embedding application uses to open and serve sessions of its own. korvi
// connects through ClientConnection and RemoteSession and never starts a
// SessionRegistry; the folder's own tests and fuzz target are its users.
//
// The owner of the session layer's sessions. It sets up each session on a
// background task, for each connect request (BeginConnect) and for each
// request a per-kind listener delivers, keeps it by its id until it becomes
// ready or ends, builds its settings text from a template with four
// parameters, and hands every ready client to the handlers subscribed for
// the client's service name. Outcomes: SessionStarted and SessionFailed.
//
// A pending session is bounded: when it is neither ready nor ended within the
// pending time-out, or when CancelSession is called, it is taken out, its
// connection is closed and SessionFailed reports it.
//
// Threads and locks: mutex_ guards listeners_, services_, pending_, retired_
// and the settings template; nothing is called out to under it except the
// kind-service factory, a listener's Value, the service-name aliases and the
// notifiers' handler lists. Events are raised on the thread of the client
// event (or the set-up task, or the time-out watch) that causes them.
// Handles whose sessions are over are kept until the next set-up or the
// registry's end, so a client never goes away on one of its own threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/records/TextSubstitutionTable.h"
#include "client/records/ValueChangedNotifier.h"
#include "client/sessions/BackgroundTasks.h"
#include "client/sessions/SessionChoices.h"
#include "client/sessions/SessionHandle.h"
#include "foundation/core/Event.h"
#include "foundation/logging/OwnerLogger.h"

namespace korvi {

class TransportRegistry;

struct SessionStartedArgs {
  std::string SessionId;
  std::shared_ptr<RemoteClient> Client;
};

struct SessionFailedArgs {
  std::string SessionId;
  std::exception_ptr Error;
};

struct ListenerEntry {
  int32_t Kind = 0;
  std::shared_ptr<IKindService> Listener;
};

class SessionRegistry final : public IServiceDirectory {
 public:
  // `transports`: where transports and kind services come from; the default registry when null.
  explicit SessionRegistry(TransportRegistry* transports = nullptr);
  ~SessionRegistry() override;
  SessionRegistry(const SessionRegistry&) = delete;
  SessionRegistry& operator=(const SessionRegistry&) = delete;

  // The shared instance, made on first use; ResetInstance drops it (without stopping it).
  static std::shared_ptr<SessionRegistry> Instance();
  static void ResetInstance();

  Event<SessionStartedArgs> SessionStarted;
  Event<ObjectValueEventArgs> ServiceNotice;
  Event<SessionFailedArgs> SessionFailed;

  void SetSecurityFactory(std::shared_ptr<INegotiationSecurityFactory> factory);
  void SetDefaultSettingsText(std::string text);
  // A copy of the template table.
  TextSubstitutionTable DefaultParameters() const;
  void SetDefaultParameter(std::string_view name, std::string value);
  // How long a session may stay pending (kPendingSessionTimeout unless set).
  void SetPendingTimeout(std::chrono::milliseconds timeout);

  // ---- Listeners
  int32_t StartListening(int32_t kind, int32_t argument);
  Reference StopListening(int32_t kind);
  int32_t GetListenerValue(int32_t kind) const;
  std::optional<ListenerEntry> TryGetListener(int32_t kind) const;

  // ---- Services
  void AddService(const std::string& name);
  void RemoveService(const std::string& name);
  bool SubscribeService(const std::string& name, std::function<void(const ValueChangedArgs&)> handler);
  bool HasService(const std::string& name) override;

  // ---- Sessions
  // Returns the new session's id text at once; the outcome follows as an event.
  std::string BeginConnect(const std::string& scheme, int32_t port, const std::string& target,
                           const std::string& host, const std::string& settings, const std::string& pending,
                           uint8_t receiveChannel, uint8_t sendChannel, int32_t channelOption,
                           std::shared_ptr<INegotiationCredentials> credentials,
                           std::optional<PinnedCertificate> certificate, bool proposeChannelOption, bool autoClose,
                           std::optional<Guid> identity, const std::string& extraText);
  void BeginRequest(std::shared_ptr<IKindService> source, Reference request, EndpointDescriptor descriptor);
  // Ends a pending session: its connection is closed and SessionFailed
  // reports the cancel. False when no pending session has that id.
  bool CancelSession(const std::string& sessionId);
  // The ids of the pending sessions.
  std::vector<std::string> PendingSessionIds() const;

  void RaiseServiceNotice(const Reference& value);

  // ---- The set-up bodies and the handles' outcome handlers (public so each can be driven on its own)
  void StartSession(const Guid& id, const std::string& scheme, int32_t port, const std::string& target,
                    const std::string& host, const std::string& settings, const std::string& pending,
                    uint8_t receiveChannel, uint8_t sendChannel, int32_t channelOption,
                    std::shared_ptr<INegotiationCredentials> credentials,
                    std::optional<PinnedCertificate> certificate, bool proposeChannelOption, bool autoClose,
                    std::optional<Guid> identity, const std::string& extraText);
  void StartRequest(std::shared_ptr<IKindService> source, Reference request, EndpointDescriptor descriptor);
  void EndSessionWithError(const Guid& id, std::exception_ptr error);
  void OnSessionReady(const Guid& id, std::shared_ptr<RemoteClient> client);

 private:
  // A service name's notifier with the subscriptions of its handlers, which go with it.
  struct ServiceEntry {
    std::shared_ptr<ValueChangedNotifier> Notifier;
    std::vector<Subscription> Handlers;
  };
  struct Pending {
    std::shared_ptr<SessionHandle> Handle;
    std::vector<Subscription> Subscriptions;
    std::chrono::steady_clock::time_point Deadline;
  };

  // The template copy with the scheme and platform set, and the listener
  // value of the kind when one runs. Throws for a value the text cannot hold.
  TextSubstitutionTable SessionParameters(const std::string& scheme, std::optional<int32_t> kind) const;
  std::shared_ptr<INegotiationSecurity> NewSecurity() const;
  void AddPending(const Guid& id, std::shared_ptr<SessionHandle> handle);
  // Takes the handle out of the pending map and keeps it among the retired ones; null when absent.
  std::shared_ptr<SessionHandle> TakePending(const Guid& id);
  void RaiseSessionFailed(const std::string& sessionId, std::exception_ptr error);
  void NotifySessionStarted(const std::string& sessionId, std::shared_ptr<RemoteClient> client);
  void ReapRetired();
  void WatchDeadlines(std::stop_token stop);
  // Closes the session's connection and reports `error`; for time-outs and cancels.
  void AbandonSession(const Guid& id, std::exception_ptr error);

  TransportRegistry& transports_;
  OwnerLogger log_;

  mutable std::mutex mutex_;
  std::map<int32_t, ListenerEntry> listeners_;                                   // guarded by mutex_
  std::map<std::string, ServiceEntry> services_;                                 // guarded by mutex_
  std::map<std::string, Pending> pending_;                                       // guarded by mutex_, by id text
  std::vector<std::shared_ptr<SessionHandle>> retired_;                          // guarded by mutex_
  TextSubstitutionTable default_parameters_;                                     // guarded by mutex_
  std::chrono::milliseconds pending_timeout_ = session_choice::kPendingSessionTimeout;  // guarded by mutex_
  uint64_t pending_generation_ = 0;                                              // guarded by mutex_
  std::condition_variable_any deadline_changed_;

  mutable std::mutex factory_mutex_;
  std::shared_ptr<INegotiationSecurityFactory> security_factory_;  // guarded by factory_mutex_

  BackgroundTasks tasks_;
  std::jthread deadline_watch_;  // last: stopped and joined first
};

}  // namespace korvi
