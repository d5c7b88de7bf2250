/*
 * Turns connect calls and listener requests into background set-up tasks. Each task builds an
 * operation, files it in pending_ under its id text and only then starts it. From there the
 * operation's Ready or Ended event, a cancel or the deadline watch takes the record out through
 * TakePending, and on the failure paths only the caller that receives the handle reports the
 * outcome. Locks are held for short look-ups and moves, so that session events, Disconnect and a
 * listener's Start and Stop run without mutex_. The destructor depends on its order: watch,
 * listeners, tasks, then the remaining handles.
 */
#include "client/sessions/SessionRegistry.h"

#include <fmt/format.h>

#include "foundation/clienterrors/ClientException.h"
#include "foundation/clienterrors/NetClientLog.h"
#include "transports/registry/SchemeNames.h"
#include "transports/registry/TransportRegistry.h"
#include "client/signin/ServiceNameCodes.h"
#include "foundation/errors/ErrorText.h"
#include "foundation/errors/ResultCodes.h"
#include "foundation/logging/LogModules.h"
#include "foundation/platform/PlatformFacts.h"
#include "foundation/text/GuidText.h"

namespace korvi {
namespace {

using log_module::kCertificates;
using log_module::kClient;
namespace choice = session_choice;

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there,
// compare below 0x20 and be taken for a control character.
bool IsUnsafeCharacter(char c) {
  return choice::kSettingsSeparators.find(c) != std::string_view::npos || static_cast<unsigned char>(c) < 0x20 ||
         c == 0x7F;
}

// A caller's value may not change the settings text's structure: refused.
void RequireSafeValue(std::string_view name, std::string_view value) {
  // Stops at the first bad character and names the parameter, not the value, in the error. An
  // empty value passes.
  for (char c : value) {
    if (IsUnsafeCharacter(c))
      throw ClientException(fmt::format(fmt::runtime(choice::kUnsafeParameter), name), result_code::kBadStructure,
                            true);
  }
}

// Our own platform text is made safe rather than refused.
std::string SafePlatformText(std::string text) {
  // Each bad character is replaced one for one, so the length stays the same: a tab (0x09, below
  // 0x20) becomes an underscore.
  for (char& c : text)
    if (IsUnsafeCharacter(c)) c = '_';
  return text;
}

// Platform facts are optional for a session: when reading them throws, the parameter is set to
// empty text and the set-up goes on.
std::string PlatformText() {
  try {
    return SafePlatformText(PlatformFacts::Current()->SystemText());
  } catch (const std::exception&) {
    return std::string();
  }
}

// A function-local static is built on first use, so the lock is ready even for a caller that runs
// during static initialization of another source file.
std::mutex& InstanceMutex() {
  static std::mutex mutex;
  return mutex;
}
// Read or change the slot only with InstanceMutex held, as Instance and ResetInstance do.
std::shared_ptr<SessionRegistry>& InstanceSlot() {
  static std::shared_ptr<SessionRegistry> instance;
  return instance;
}

}  // namespace

// The registry keeps only a reference to the transports, so a registry passed in must outlive this
// object.
SessionRegistry::SessionRegistry(TransportRegistry* transports)
    : transports_(transports ? *transports : TransportRegistry::Default()), log_(NetClientLog(), this) {
  // Started in the body rather than the initializer list: the thread uses mutex_, pending_ and the
  // condition variable at once, and by now every member is built.
  deadline_watch_ = std::jthread([this](std::stop_token stop) { WatchDeadlines(stop); });
}

// The steps are ordered so that nothing still running can reach a member that is going away.
// Moving the maps into locals lets the listeners be stopped and the handles destroyed without
// mutex_, which their callbacks may need.
SessionRegistry::~SessionRegistry() {
  // The stop request also wakes the watch from its wait, because both of its waits take the stop
  // token; the join therefore needs no deadline to pass first.
  deadline_watch_.request_stop();
  if (deadline_watch_.joinable()) deadline_watch_.join();
  std::map<int32_t, ListenerEntry> listeners;
  {
    std::lock_guard lock(mutex_);
    listeners = std::move(listeners_);
  }
  for (auto& [kind, entry] : listeners) {
    // Caught for each listener, so one that fails to stop does not keep the others from being
    // stopped, and no such exception leaves the destructor.
    try {
      entry.Listener->Stop();
    } catch (const std::exception& e) {
      log_.Warning("listener of kind {0} failed to stop: {1}", kind, e.what());
    }
  }
  // Joined after the listeners are stopped: a listening loop looks at its stop token only between
  // requests and cannot see it while it sits in ReceiveRequest.
  tasks_.StopAndJoin();
  std::map<std::string, Pending> pending;
  std::vector<std::shared_ptr<SessionHandle>> retired;
  {
    std::lock_guard lock(mutex_);
    pending = std::move(pending_);
    retired = std::move(retired_);
  }
  // The subscriptions call back into this object, so they are dropped before the handles are
  // destroyed at the end of the destructor.
  for (auto& [id, session] : pending) session.Subscriptions.clear();
}

// Creation happens under the lock, so two first callers get the same object. A caller that keeps
// the returned pointer keeps that registry alive past ResetInstance, while the next call here
// makes a new one.
std::shared_ptr<SessionRegistry> SessionRegistry::Instance() {
  std::lock_guard lock(InstanceMutex());
  if (!InstanceSlot()) InstanceSlot() = std::make_shared<SessionRegistry>();
  return InstanceSlot();
}

void SessionRegistry::ResetInstance() {
  std::lock_guard lock(InstanceMutex());
  InstanceSlot().reset();
}

void SessionRegistry::SetSecurityFactory(std::shared_ptr<INegotiationSecurityFactory> factory) {
  log_.Debug(kClient, "security factory {0}", factory ? "set" : "cleared");
  std::lock_guard lock(factory_mutex_);
  security_factory_ = std::move(factory);
}

// Copies the pointer under factory_mutex_ and calls Create after releasing it, so a slow factory
// does not block SetSecurityFactory. The copy also keeps the factory alive if it is replaced
// meanwhile. Returns null when no factory is set, and the operation is then built with null.
std::shared_ptr<INegotiationSecurity> SessionRegistry::NewSecurity() const {
  std::shared_ptr<INegotiationSecurityFactory> factory;
  {
    std::lock_guard lock(factory_mutex_);
    factory = security_factory_;
  }
  return factory ? factory->Create() : nullptr;
}

// Affects only sessions set up afterwards, because each set-up works on its own copy of the table.
void SessionRegistry::SetDefaultSettingsText(std::string text) {
  std::lock_guard lock(mutex_);
  log_.Debug(kClient, "default settings {0}", text);
  default_parameters_.SetDefault(std::move(text));
}

TextSubstitutionTable SessionRegistry::DefaultParameters() const {
  std::lock_guard lock(mutex_);
  return default_parameters_;
}

void SessionRegistry::SetDefaultParameter(std::string_view name, std::string value) {
  std::lock_guard lock(mutex_);
  default_parameters_.Set(name, std::move(value));
}

// Sessions already pending keep their deadline, which AddPending fixed when they were added.
void SessionRegistry::SetPendingTimeout(std::chrono::milliseconds timeout) {
  std::lock_guard lock(mutex_);
  pending_timeout_ = timeout;
}

// ---- Listeners

int32_t SessionRegistry::StartListening(int32_t kind, int32_t argument) {
  log_.Debug(kClient, "start listening on kind {0} with {1}", kind, argument);
  std::shared_ptr<IKindService> listener;
  {
    std::lock_guard lock(mutex_);
    // There is at most one listener for a kind. A second start leaves the running one alone,
    // ignores the new argument and returns the present value.
    if (const auto it = listeners_.find(kind); it != listeners_.end()) {
      const int32_t value = it->second.Listener->Value();
      log_.Debug(kClient, "kind {0} already listens with {1}", kind, value);
      return value;
    }
    // Created and entered under the same lock as the look-up, so two simultaneous calls for one
    // kind cannot both make a listener.
    listener = std::static_pointer_cast<IKindService>(transports_.CreateKindService(kind));
    listeners_[kind] = ListenerEntry{kind, listener};
  }
  // Start runs without mutex_, so other registry calls are not held up by it.
  const int32_t result = listener->Start(argument);
  // The task owns a share of the listener, so the object outlives StopListening's removal of the
  // map entry until this loop has ended.
  tasks_.Run([this, listener](std::stop_token stop) {
    try {
      while (!stop.stop_requested()) {
        KindServiceRequest request = listener->ReceiveRequest();
        log_.Debug(kClient, "request from {0}", request.Descriptor.ToString());
        // Only queues the set-up as another task, so a slow session start does not delay receiving
        // the next request.
        BeginRequest(listener, std::move(request.Request), std::move(request.Descriptor));
      }
    } catch (const std::exception& e) {
      log_.Debug(kClient, "listening loop ended: {0}", e.what());
    }
  });
  return result;
}

// The entry leaves the map under the lock, but Stop runs after it is released. Of two simultaneous
// calls one stops the listener; the other finds nothing and returns an empty Reference, as for a
// kind that was never started.
Reference SessionRegistry::StopListening(int32_t kind) {
  log_.Debug(kClient, "stop listening on kind {0}", kind);
  std::optional<ListenerEntry> entry;
  {
    std::lock_guard lock(mutex_);
    if (const auto it = listeners_.find(kind); it != listeners_.end()) {
      entry = std::move(it->second);
      listeners_.erase(it);
    }
  }
  return entry ? entry->Listener->Stop() : Reference();
}

// Gives 0 when the kind has no listener; use TryGetListener where absence must be told apart from
// a value.
int32_t SessionRegistry::GetListenerValue(int32_t kind) const {
  std::lock_guard lock(mutex_);
  const auto it = listeners_.find(kind);
  return it == listeners_.end() ? 0 : it->second.Listener->Value();
}

// The copy shares the listener object, which another thread may stop as soon as the lock is
// released.
std::optional<ListenerEntry> SessionRegistry::TryGetListener(int32_t kind) const {
  std::lock_guard lock(mutex_);
  const auto it = listeners_.find(kind);
  if (it == listeners_.end()) return std::nullopt;
  return it->second;
}

// ---- Services

void SessionRegistry::AddService(const std::string& name) {
  log_.Debug(kClient, "add service {0}", name);
  std::lock_guard lock(mutex_);
  // Returning here keeps the handlers already subscribed; replacing the entry would drop them. The
  // aliases are not looked at again either.
  if (services_.contains(name)) {
    log_.Debug(kClient, "service {0} is already there", name);
    return;
  }
  services_[name] = ServiceEntry{std::make_shared<ValueChangedNotifier>(Reference(name)), {}};
  // An alias already present keeps its notifier and handlers.
  for (const std::string& alias : ServiceNameCodes::GetAliases(name))
    services_.try_emplace(alias, ServiceEntry{std::make_shared<ValueChangedNotifier>(Reference(alias)), {}});
}

// Handlers registered under the name or one of its aliases are dropped with the entries, so adding
// the name again starts with none. An alias is erased even if it was added by an AddService call
// of its own.
void SessionRegistry::RemoveService(const std::string& name) {
  log_.Debug(kClient, "remove service {0}", name);
  std::lock_guard lock(mutex_);
  services_.erase(name);
  for (const std::string& alias : ServiceNameCodes::GetAliases(name)) services_.erase(alias);
}

// Attaches the handler to the name and to each alias that has an entry, because
// NotifySessionStarted looks up one entry by the exact service name the client gives. Without the
// alias entries, a client using an alias would not reach the handler.
bool SessionRegistry::SubscribeService(const std::string& name,
                                       std::function<void(const ValueChangedArgs&)> handler) {
  log_.Debug(kClient, "subscribe to service {0}", name);
  std::lock_guard lock(mutex_);
  const auto it = services_.find(name);
  // The name itself must be registered: if it is not, nothing is subscribed, even when one of its
  // aliases has an entry.
  if (it == services_.end()) return false;
  it->second.Handlers.push_back(it->second.Notifier->ValueChanged.Subscribe(handler));
  for (const std::string& alias : ServiceNameCodes::GetAliases(name)) {
    if (const auto a = services_.find(alias); a != services_.end())
      a->second.Handlers.push_back(a->second.Notifier->ValueChanged.Subscribe(handler));
  }
  return true;
}

bool SessionRegistry::HasService(const std::string& name) {
  std::lock_guard lock(mutex_);
  return services_.contains(name);
}

// ---- Sessions

TextSubstitutionTable SessionRegistry::SessionParameters(const std::string& scheme,
                                                         std::optional<int32_t> kind) const {
  // Works on a copy, so the scheme, platform and listener value of one session do not leak into
  // the template or another session.
  TextSubstitutionTable parameters = DefaultParameters();
  parameters.Set(choice::kSchemeParameter, scheme);
  parameters.Set(choice::kPlatformParameter, PlatformText());
  // Without a kind, or when none of that kind listens, the listener value stays as the template
  // has it.
  if (kind) {
    if (const auto listener = TryGetListener(*kind))
      parameters.Set(choice::kListenerValueParameter, std::to_string(listener->Listener->Value()));
  }
  return parameters;
}

std::string SessionRegistry::BeginConnect(const std::string& scheme, int32_t port, const std::string& target,
                                          const std::string& host, const std::string& settings,
                                          const std::string& pending, uint8_t receiveChannel, uint8_t sendChannel,
                                          int32_t channelOption, std::shared_ptr<INegotiationCredentials> credentials,
                                          std::optional<PinnedCertificate> certificate, bool proposeChannelOption,
                                          bool autoClose, std::optional<Guid> identity,
                                          const std::string& extraText) {
  // The id is made here and not in the task, so that it can be returned before any set-up has
  // happened.
  const Guid id = NewRandomGuid();
  log_.Debug(kClient, "connect request {0}: {1} port {2} target {3} host {4} channels {5}/{6} option {7} identity {8}",
             GuidToText(id), scheme, port, target, host, receiveChannel, sendChannel, channelOption,
             GuidToText(identity.value_or(Guid{})));
  ReapRetired();
  // Everything is captured by value, since the caller's strings may be gone by the time the task
  // runs; a capture by reference would dangle.
  tasks_.Run([=, this, credentials = std::move(credentials), certificate = std::move(certificate)](std::stop_token) {
    StartSession(id, scheme, port, target, host, settings, pending, receiveChannel, sendChannel, channelOption,
                 credentials, certificate, proposeChannelOption, autoClose, identity, extraText);
  });
  // The task may already be running, so a failure event for this id can arrive before the caller
  // has the returned text.
  return GuidToText(id);
}

void SessionRegistry::StartSession(const Guid& id, const std::string& scheme, int32_t port,
                                   const std::string& target, const std::string& host, const std::string& settings,
                                   const std::string& pending, uint8_t receiveChannel, uint8_t sendChannel,
                                   int32_t channelOption, std::shared_ptr<INegotiationCredentials> credentials,
                                   std::optional<PinnedCertificate> certificate, bool proposeChannelOption,
                                   bool autoClose, std::optional<Guid> identity, const std::string& extraText) {
  log_.Debug(kClient, "starting session {0}: {1}://{2}:{3} for {4}", GuidToText(id), scheme, host, port, target);
  if (certificate)
    log_.Debug(kCertificates | kClient, "session {0} brings certificate {1}", GuidToText(id),
               certificate->Details ? certificate->Details->DisplayName : std::string("(no details)"));
  std::shared_ptr<SessionConnectOperation> operation;
  // Failures in this block come before AddPending, so there is no record to take out. They are
  // reported directly; EndSessionWithError would find nothing pending and raise no event.
  try {
    // An unknown scheme fails here, before anything is registered.
    const int32_t kind = SchemeNames::ParseScheme(scheme);
    TextSubstitutionTable parameters = SessionParameters(scheme, kind);
    // Empty extra text leaves the template's own value in place. Other text is checked before it
    // is set, so a newline in it, for example, ends the set-up with SessionFailed.
    if (!extraText.empty()) {
      RequireSafeValue(choice::kExtraParameter, extraText);
      parameters.Set(choice::kExtraParameter, extraText);
    }
    operation = std::make_shared<SessionConnectOperation>(id, NewSecurity(), parameters.Default(), &transports_);
  } catch (const std::exception& e) {
    log_.Info(kClient, "session {0} could not be set up: {1}", GuidToText(id), e.what());
    RaiseSessionFailed(GuidToText(id), std::current_exception());
    return;
  }
  // Must come before Start: an operation that becomes ready or ends during Start would otherwise
  // have no subscriber and no record to take out.
  AddPending(id, operation);
  try {
    operation->Start(scheme, port, target, host, settings, pending, receiveChannel, sendChannel, channelOption,
                     std::move(credentials), std::move(certificate), proposeChannelOption, autoClose, identity);
  } catch (const std::exception& e) {
    log_.Info(kClient, "session {0} failed to start: {1}", GuidToText(id), e.what());
    // Goes through TakePending, so if the operation already raised Ended before throwing, the
    // failure is not reported a second time.
    EndSessionWithError(id, std::current_exception());
  }
}

void SessionRegistry::BeginRequest(std::shared_ptr<IKindService> source, Reference request,
                                   EndpointDescriptor descriptor) {
  // Runs on the listening loop's thread when a listener delivered the request, so earlier sessions
  // are released there and not on a client's own thread.
  ReapRetired();
  tasks_.Run([this, source = std::move(source), request = std::move(request),
              descriptor = std::move(descriptor)](std::stop_token) { StartRequest(source, request, descriptor); });
}

void SessionRegistry::StartRequest(std::shared_ptr<IKindService> source, Reference request,
                                   EndpointDescriptor descriptor) {
  const Guid id = NewRandomGuid();
  std::shared_ptr<SessionRequestOperation> operation;
  try {
    log_.Debug(kClient, "request session {0} from {1}, listener value {2}", GuidToText(id), descriptor.ToString(),
               source->Value());
    // No kind is passed because the listener value is taken from the source itself. The listener
    // may have been stopped or replaced since the request came in, and the map would then give no
    // value or another listener's.
    TextSubstitutionTable parameters = SessionParameters(SchemeNames::NameOf(source->Kind()), std::nullopt);
    parameters.Set(choice::kListenerValueParameter, std::to_string(source->Value()));
    operation = std::make_shared<SessionRequestOperation>(id, source, std::move(request), std::move(descriptor),
                                                          NewSecurity(), parameters.Default(), &transports_);
  } catch (const std::exception& e) {
    // Reported, not only logged: whoever waits for sessions learns of it.
    log_.Info(kClient, "request session {0} could not be set up: {1}", GuidToText(id), e.what());
    RaiseSessionFailed(GuidToText(id), std::current_exception());
    return;
  }
  // As in StartSession, filed before it runs, so that an outcome raised inside Execute finds its
  // record.
  AddPending(id, operation);
  try {
    operation->Execute();
  } catch (const std::exception& e) {
    log_.Info(kClient, "request session {0} failed to start: {1}", GuidToText(id), e.what());
    EndSessionWithError(id, std::current_exception());
  }
}

void SessionRegistry::AddPending(const Guid& id, std::shared_ptr<SessionHandle> handle) {
  std::vector<Subscription> subs;
  // Subscribed before mutex_ is taken. Both handlers lock mutex_ themselves, through TakePending,
  // so they must not be called with it held.
  subs.push_back(handle->Ready.Subscribe([this](const SessionReadyArgs& a) { OnSessionReady(a.Id, a.Client); }));
  subs.push_back(handle->Ended.Subscribe([this](const SessionEndedArgs& a) { EndSessionWithError(a.Id, a.Error); }));
  std::lock_guard lock(mutex_);
  pending_[GuidToText(id)] = Pending{std::move(handle), std::move(subs),
                                     std::chrono::steady_clock::now() + pending_timeout_};
  // The watch waits for this number to change; a notification without the increment would be
  // treated as a spurious wake-up, and an earlier deadline would go unnoticed.
  ++pending_generation_;
  deadline_changed_.notify_all();
}

// Look-up and removal are one step under the lock. When a ready event, an end, a cancel and a
// time-out compete for a session, one caller gets the handle and the rest get null.
std::shared_ptr<SessionHandle> SessionRegistry::TakePending(const Guid& id) {
  std::vector<Subscription> subs;
  std::shared_ptr<SessionHandle> handle;
  {
    std::lock_guard lock(mutex_);
    const auto it = pending_.find(GuidToText(id));
    if (it == pending_.end()) return nullptr;
    handle = it->second.Handle;
    subs = std::move(it->second.Subscriptions);
    pending_.erase(it);
    // The caller may be inside one of this handle's own events, so the reference is parked here
    // rather than released on that thread.
    retired_.push_back(handle);
  }
  // Dropped after the lock is released, so that unsubscribing does not run under mutex_.
  subs.clear();
  return handle;
}

void SessionRegistry::ReapRetired() {
  std::vector<std::shared_ptr<SessionHandle>> retired;
  {
    std::lock_guard lock(mutex_);
    retired = std::move(retired_);
  }
  // The handles are destroyed here, outside the lock, because tearing down a session may take time
  // or lead back into the registry.
  retired.clear();
  tasks_.Reap();
}

// For an id that is unknown or already finished this only writes a log line; no event is raised.
void SessionRegistry::EndSessionWithError(const Guid& id, std::exception_ptr error) {
  log_.Info(kClient, "session {0} ended: {1}", GuidToText(id), ErrorText(error));
  if (!TakePending(id)) return;
  RaiseSessionFailed(GuidToText(id), error);
}

void SessionRegistry::OnSessionReady(const Guid& id, std::shared_ptr<RemoteClient> client) {
  const auto parameters = client ? client->Parameters() : std::nullopt;
  log_.Debug(kClient, "session {0} ready for {1}", GuidToText(id), parameters ? parameters->RemoteService : "");
  // Taken out before anyone is told, so the time spent in handlers does not count against the
  // deadline, and a CancelSession call made from a handler returns false.
  TakePending(id);
  if (client) NotifySessionStarted(GuidToText(id), std::move(client));
}

// The service's own handlers run first, then SessionStarted. A client without parameters, or one
// naming an unregistered service, raises SessionStarted alone.
void SessionRegistry::NotifySessionStarted(const std::string& sessionId, std::shared_ptr<RemoteClient> client) {
  std::shared_ptr<ValueChangedNotifier> notifier;
  if (const auto parameters = client->Parameters()) {
    std::lock_guard lock(mutex_);
    if (const auto it = services_.find(parameters->RemoteService); it != services_.end())
      notifier = it->second.Notifier;
  }
  // Called after the lock is released, so a handler may add or remove services without deadlock.
  // The shared pointer keeps the notifier alive if its service is removed meanwhile.
  if (notifier) notifier->OnValueChanged(Reference(sessionId), Reference(client));
  SessionStarted.Raise(SessionStartedArgs{sessionId, std::move(client)});
}

void SessionRegistry::RaiseSessionFailed(const std::string& sessionId, std::exception_ptr error) {
  log_.Info(kClient, "session {0} failed: {1}", sessionId, ErrorText(error));
  SessionFailed.Raise(SessionFailedArgs{sessionId, std::move(error)});
}

void SessionRegistry::RaiseServiceNotice(const Reference& value) { ServiceNotice.Raise(ObjectValueEventArgs(value)); }

bool SessionRegistry::CancelSession(const std::string& sessionId) {
  Guid id;
  try {
    // Parsing and formatting again brings the text to the form used as map key. Text that is no id
    // counts as not pending rather than as an error.
    id = ParseGuid(sessionId);
  } catch (const std::exception&) {
    return false;
  }
  {
    // The lock ends with this block because AbandonSession takes mutex_ again, and std::mutex
    // cannot be locked twice by one thread.
    std::lock_guard lock(mutex_);
    if (!pending_.contains(GuidToText(id))) return false;
  }
  AbandonSession(id, std::make_exception_ptr(ClientException(std::string(choice::kSessionCanceled),
                                                             result_code::kConnectionFailed, true)));
  return true;
}

// A snapshot in the map's order, sorted by id text; a listed session may be over by the time the
// caller acts on it.
std::vector<std::string> SessionRegistry::PendingSessionIds() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> ids;
  for (const auto& [id, session] : pending_) ids.push_back(id);
  return ids;
}

void SessionRegistry::AbandonSession(const Guid& id, std::exception_ptr error) {
  // Taking the record first also drops the registry's subscriptions, so an end caused by the
  // disconnect below is not reported as a second failure.
  const auto handle = TakePending(id);
  if (!handle) return;
  handle->Detach();
  if (const auto client = handle->Client()) {
    // A failing disconnect is only logged, so SessionFailed is still raised with the reason passed
    // in.
    try {
      client->Disconnect(true);
    } catch (const std::exception& e) {
      log_.Warning("session {0} failed to close: {1}", GuidToText(id), e.what());
    }
  }
  RaiseSessionFailed(GuidToText(id), std::move(error));
}

// Each round scans pending_ under the lock and either ends what has expired or sleeps until the
// nearest deadline. With deadlines at 10 s and 25 s and the time now 12 s, the first is abandoned,
// the next round finds only the second, and the watch sleeps until 25 s.
void SessionRegistry::WatchDeadlines(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    const auto now = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> next;
    // Ids are collected instead of acting inside the scan, because AbandonSession erases from the
    // map being walked.
    std::vector<Guid> expired;
    for (const auto& [text, session] : pending_) {
      if (session.Deadline <= now) {
        expired.push_back(session.Handle->Id());
      } else if (!next || session.Deadline < *next) {
        next = session.Deadline;
      }
    }
    if (!expired.empty()) {
      const auto timeout = pending_timeout_;
      // AbandonSession locks mutex_ itself and raises events, so the lock must be open. A session
      // that finished in the meantime is left alone, since TakePending returns null for it.
      lock.unlock();
      for (const Guid& id : expired) {
        log_.Info(kClient, "session {0} timed out", GuidToText(id));
        AbandonSession(id, std::make_exception_ptr(ClientException(
                               fmt::format(fmt::runtime(choice::kSessionTimedOut), timeout.count()),
                               result_code::kConnectionFailed, true)));
      }
      lock.lock();
      // The map may have changed while the lock was open, so the scan starts again instead of
      // using the deadline found before.
      continue;
    }
    // A new session may bring an earlier deadline: its arrival wakes the watch.
    const uint64_t seen = pending_generation_;
    // The lock is held from the scan until the wait releases it, so no arrival is missed between
    // them. Removals do not change the number: the watch then wakes at the old deadline, finds
    // nothing expired and waits again.
    const auto changed = [&] { return pending_generation_ != seen; };
    if (next) {
      // Also returns on a stop request, after which the loop condition ends the thread.
      deadline_changed_.wait_until(lock, stop, *next, changed);
    } else {
      deadline_changed_.wait(lock, stop, changed);
    }
  }
}

}  // namespace korvi
