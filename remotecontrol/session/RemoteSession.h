// One remote-control session, or one recording playback, as the front end
// sees it. It owns the client connection (and is its host), the input
// controller, the playback clock and the host receiver, and it is the
// participant of channel 2 on the connection: it opens the channel, inflates
// the host's data into the host stream the receiver reads (a live session on
// a stage of its own, InflateStage), and hands the input controller the
// compressing stream whose bytes the core's pump sends.
//
// Threads and locks:
// - The front end calls the connect operations, the commands, the playback
//   controls and Disconnect on its own thread.
// - The connection raises its events, and the core calls the channel
//   operations, on the engine's threads; the clock's handlers run on its
//   timer; receiver failures arrive on the receiver's thread; a live
//   session's inflate stage has a thread of its own, which calls nothing of
//   the session. Events are raised on the thread that causes them, with no
//   lock held.
// - mutex_ guards the outgoing pipe and its compressing stream, the sender and
//   RecordingLength; hostMutex_ guards the host stream, its data path and the
//   inflate stage, and is never held while the host stream or the stage is
//   written, or the receiver or the stage waited for.
//   Flags and values read across threads are atomics.
// - The session must outlive its connection's work: the destructor closes the
//   connection and waits for the engine and the receiver to end.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "client/connection/ClientConnection.h"
#include "foundation/core/Event.h"
#include "foundation/records/CertificateRecords.h"
#include "protocol/engine/ChannelParticipant.h"
#include "protocol/engine/ConnectionOptions.h"
#include "protocol/streams/BlockingPipeStream.h"
#include "protocol/wire/ChannelMessages.h"
#include "protocol/wire/HostOptionList.h"
#include "remotecontrol/compression/ProgressStream.h"
#include "remotecontrol/input/InputController.h"
#include "remotecontrol/input/InputDeflateStream.h"
#include "remotecontrol/playback/PlaybackClock.h"
#include "remotecontrol/playback/PlaybackTime.h"
#include "remotecontrol/receiver/HostReceiver.h"
#include "remotecontrol/screen/IRemoteScreen.h"
#include "remotecontrol/session/ChannelDataPath.h"
#include "remotecontrol/session/InflateStage.h"
#include "remotecontrol/session/SessionTypes.h"

namespace korvi {

class INegotiationSecurity;
class TransportRegistry;

class RemoteSession final : public IConnectionHost,
                            public IConnectionHostEvents,
                            public IChannelHandler,
                            public IChannelSource {
 public:
  // `registry`: where the connection's transports come from (the default
  // registry when null); `clock`: the playback clock (a new one when null).
  RemoteSession(std::shared_ptr<INegotiationSecurity> security, const ConnectionOptions& options,
                TransportRegistry* registry = nullptr, std::shared_ptr<PlaybackClock> clock = nullptr);
  ~RemoteSession() override;
  RemoteSession(const RemoteSession&) = delete;
  RemoteSession& operator=(const RemoteSession&) = delete;

  // ---- Events
  Event<SessionEmptyEventArgs> Connected;
  Event<SessionErrorEventArgs> Closing;
  Event<SessionErrorEventArgs> Error;
  Event<SessionErrorEventArgs> Warning;
  Event<SessionIntEventArgs> Disconnected;
  Event<SessionDoubleEventArgs> PositionChanged;
  Event<SessionErrorEventArgs> InputControlChanged;
  Event<HostNoticeEventArgs> HostNotice;
  Event<HostMessageEventArgs> HostMessage;
  Event<NoArgs> SessionReset;
  Event<SessionIntEventArgs> StatusChanged;
  Event<SessionIntEventArgs> PlaybackStateChanged;
  Event<SessionIntEventArgs> HostVisualEffectsLevel;
  Event<SessionIntEventArgs> HostOption40;
  Event<SessionBoolEventArgs> HostOption5;
  Event<SessionBoolEventArgs> HostOption7;
  Event<SessionObjectEventArgs> HostObject;
  Event<SessionInfoArgs> Forwarded;
  // The channel's own two events; each passes the session.
  Event<SessionObjectEventArgs> ChannelStopped;
  Event<SessionObjectEventArgs> ChannelClosed;

  // ---- Connecting (the front end's thread). Each needs a screen
  // (InvalidArgumentError before anything changes).
  void ConnectToHost(const std::string& scheme, const std::string& host, int32_t port, const std::string& target,
                     const std::string& user, const std::string& password);
  void ConnectRecording(const std::string& scheme, const std::string& host, int32_t port,
                        const std::string& target, const std::string& user, const std::string& password);
  void ConnectPlayback(const std::string& recording);
  // Ends the session, in order whatever `flag` says: the close of its current
  // channel, then the transport's orderly close; a connect under way stops.
  void Disconnect(bool flag);

  // ---- Commands
  void RequestInputControl(bool force);
  void ReleaseInputControl();
  void SetBlankHostScreen(bool on);
  void SetSuppressHostInput(bool on);
  void SetVisualEffectsLevel(int32_t level, bool force);

  // ---- Playback control
  void StartPlayback();
  void PausePlayback();
  void SetPlaybackSpeed(double speed);
  void Seek(double seconds);

  // ---- Properties
  std::shared_ptr<IRemoteScreen> Screen() const;
  void SetScreen(std::shared_ptr<IRemoteScreen> screen);
  const Reference& ClientInfo() const { return client_info_; }
  void SetClientInfo(Reference value) { client_info_ = std::move(value); }
  const std::string& ClientName() const { return client_name_; }
  void SetClientName(std::string value) { client_name_ = std::move(value); }
  const Reference& ClientExtra() const { return client_extra_; }
  void SetClientExtra(Reference value) { client_extra_ = std::move(value); }
  int32_t VisualEffectsLevel() const { return visual_effects_level_.load(); }
  void SetVisualEffectsLevel(int32_t level) { visual_effects_level_ = level; }
  bool SkipInputControlRequest() const { return skip_input_control_request_.load(); }
  void SetSkipInputControlRequest(bool value) { skip_input_control_request_ = value; }
  double Position() const { return position_.load(); }
  void SetPosition(double seconds) { position_ = seconds; }
  const std::optional<PinnedCertificate>& Pinned() const { return pinned_; }
  void SetPinnedCertificate(std::optional<PinnedCertificate> value) { pinned_ = std::move(value); }

  const std::shared_ptr<InputController>& Input() const { return input_; }
  ClientConnection& Connection() { return *connection_; }
  const std::shared_ptr<PlaybackClock>& Clock() const { return clock_; }
  bool HasInputControl() const { return has_input_control_.load(); }
  korvi::SessionKind Kind() const { return kind_.load(); }
  std::string Target() const;
  int32_t RecordingLength() const;
  RemoteSessionState State() const { return state_.load(); }
  TimeSpan LastRequested() const { return TimeSpan(last_requested_ticks_.load()); }
  uint16_t ChannelEncodingValue() const { return channel_encoding_.load(); }
  int32_t ChannelParameter() const { return channel_parameter_.load(); }

  // ---- What the connection tells its host beyond IConnectionHost
  void OnSessionReadyNotification(const Reference& reference);
  void ApplyHostOptions(std::span<const HostOptionEntry> options);
  void OnHostMessage(const Reference& value, int32_t number);
  void OnHostNotice(int32_t flags);

  // ---- The peer's remote-control notifications
  // This viewer holds input control when the holder is what the connection
  // knows it by: the number the host named it by, or its session identity.
  void OnInputControlHolder(int64_t holder);
  void OnInputControlHolderId(const Guid& holder);
  void OnStreamTime(int32_t milliseconds);
  void OnStreamTimeAdvance(int32_t tensOfMilliseconds);
  void OnEndOfData();
  void OnRecordingLength(int32_t milliseconds);

  // ---- IConnectionHost
  void OnHostValueA(const Guid& value) override;
  void OnHostValueB(const Guid& value) override;
  void OnWideValue(int64_t value, bool second) override;
  std::shared_ptr<IChannelHandler> ChannelHandler() override;
  std::shared_ptr<IChannelSource> ChannelSource() override;
  bool WantsExtendedNotifications() override { return true; }
  Reference ExtendedHost() override;
  uint16_t SessionKind() override { return static_cast<uint16_t>(Kind()); }
  std::string ConnectArgument() override { return Target(); }
  void OnPeerRecord(uint32_t number, uint16_t code, const Reference& reference) override;
  void OnChannelReady(const Reference& reference) override;
  void OnSessionReady(const Reference& reference) override { OnSessionReadyNotification(reference); }

  // ---- IConnectionHostEvents: the connection's six notifications, in the
  // order the session reads them (see the .cpp for the mapping).
  void OnValueA(uint32_t value) override;
  void OnNotice() override;
  void OnValueB(uint32_t value) override;
  void OnValueC(uint32_t value) override;
  void OnId(const Guid& id) override;
  void OnValue(int64_t value) override;

  // ---- IChannelHandler and IChannelSource (channel 2)
  uint8_t Channel() const override;
  void AttachSender(std::shared_ptr<IChannelSender> sender) override;
  void Receive(std::span<const uint8_t> data) override;
  void OnChannelOpened(const ChannelOpenMessage& record) override;
  void OnChannelValue(const ChannelRecord1& record) override { CheckHostCapabilities(record.value); }
  void OnChannelStopped() override { OnChannelStop(); }
  void OnChannelSignal() override { OnChannelReset(); }
  void Open(std::shared_ptr<IChannelSender> sender, int32_t value) override;
  std::shared_ptr<Stream> GetStream() override;
  void OnChannelClosed() override { CloseChannel(); }
  int32_t OpenValue() const { return open_value_.load(); }

  // ---- The channel's operations
  void CheckHostCapabilities(uint16_t value);
  void OnChannelStop();
  void OnChannelReset();
  void CloseChannel();
  void StartReceiving();
  void StopReceiving(bool wait);
  // Cancels the receiver's run, closes its host stream and, with `wait`, waits for it.
  void EndReceiverRun(bool wait);
  void OpenInputStream();
  void CloseInputStream();

 private:
  void SetState(RemoteSessionState state) { state_.store(state); }
  // The settings, the state and the clock for a connect; throws without a screen.
  void PrepareConnect(const std::string& target, korvi::SessionKind kind);
  void StartConnect(const std::string& scheme, const std::string& host, int32_t port, const std::string& user,
                    const std::string& password);
  std::shared_ptr<IChannelSender> Sender() const;
  void SendPlaybackLimit(int64_t milliseconds);
  void SendPlaybackPosition(int64_t milliseconds);

  void SubscribeConnection();
  void SubscribeClock();
  void OnConnectionDisconnected(int32_t reason);
  void OnConnectionConnected();
  void OnConnectionSessionStart();
  void OnConnectionFailed(const ConnectionEventArgs& args);
  void OnReceiveFailed(std::exception_ptr error);

  void OnClockPosition(const PlaybackPositionEventArgs& args);
  void OnClockStateChanged(const PlaybackStateEventArgs& args);
  void OnClockReset();
  // The clock played the recording to its end: told as its own playback state.
  void OnClockFinished();

  std::shared_ptr<InputController> input_;
  std::shared_ptr<PlaybackClock> clock_;
  std::unique_ptr<HostReceiver> receiver_;

  // Settings of the front end (its own thread, before a connect).
  Reference client_info_;
  std::string client_name_;
  Reference client_extra_;
  std::optional<PinnedCertificate> pinned_;
  std::atomic<int32_t> visual_effects_level_{0};
  std::atomic<bool> skip_input_control_request_{false};

  mutable std::mutex screen_mutex_;
  std::shared_ptr<IRemoteScreen> screen_;  // guarded by screen_mutex_
  std::string target_;                     // guarded by screen_mutex_

  std::atomic<korvi::SessionKind> kind_{korvi::SessionKind::Live};
  std::atomic<RemoteSessionState> state_{RemoteSessionState::Idle};
  std::atomic<bool> has_input_control_{false};
  std::atomic<bool> session_ready_{false};
  // The front end asked this connect to end (Disconnect), and its end has
  // been reported (Disconnected goes out once per connect).
  std::atomic<bool> disconnect_asked_{false};
  std::atomic<bool> end_reported_{false};

  // Playback values shared by the clock's timer and the front end.
  std::atomic<double> position_{0.0};
  std::atomic<double> last_position_{0.0};
  std::atomic<double> seek_target_{0.0};
  std::atomic<int64_t> last_requested_ticks_{0};

  // The channel.
  std::atomic<int32_t> open_value_{0};
  std::atomic<uint16_t> channel_encoding_{0};
  std::atomic<int32_t> channel_parameter_{0};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> receiving_{false};

  mutable std::mutex mutex_;
  std::shared_ptr<IChannelSender> sender_;           // guarded by mutex_
  std::shared_ptr<BlockingPipeStream> out_pipe_;     // guarded by mutex_
  std::shared_ptr<InputDeflateStream> deflater_;     // guarded by mutex_
  int32_t recording_length_ = 0;                     // guarded by mutex_

  // Serialises StartReceiving, StopReceiving and the channel resets, so the
  // receiver's run, its host stream and the failure subscription change together.
  std::mutex receive_mutex_;
  Subscription receive_failed_subscription_;  // guarded by receive_mutex_

  mutable std::mutex host_mutex_;
  std::shared_ptr<ProgressStream> host_stream_;  // guarded by host_mutex_
  std::shared_ptr<ChannelDataPath> data_path_;   // guarded by host_mutex_
  // A live session's inflate stage, in place of the data path.
  std::shared_ptr<InflateStage> stage_;          // guarded by host_mutex_

  std::mutex clock_subscriptions_mutex_;
  std::vector<Subscription> clock_subscriptions_;  // guarded by clock_subscriptions_mutex_
  std::vector<Subscription> connection_subscriptions_;

  // Last, so that it goes first: its engine calls into everything above.
  std::unique_ptr<ClientConnection> connection_;
};

}  // namespace korvi
