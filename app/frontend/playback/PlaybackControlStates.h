// The playback bar's states, what each one enables, and which bar state shows
// each playback state the session reports. The bar, the remote view and their
// tests all read these tables.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace korvi {

namespace playback_bar_state {
// The clock is paused: everything works, the pause segment is selected.
constexpr int32_t kPaused = 0;
// No playback to work: before the recording starts, or while a seek lands.
constexpr int32_t kIdle = 1;
// Only the position can be changed (the play and speed controls wait).
constexpr int32_t kSeekOnly = 2;
// The clock is playing: everything works, the play segment is selected.
constexpr int32_t kPlaying = 3;
// The user's finger is on the slider.
constexpr int32_t kDragging = 4;
// Ready again after the session reset the screen (a seek landed without
// resuming) or after the clock stopped: everything works, pause selected.
constexpr int32_t kReady = 5;
// States from this one on are recorded but change no control.
constexpr int32_t kCount = 6;
}  // namespace playback_bar_state

// What a bar state does to the controls.
struct PlaybackBarConfiguration {
  bool sliderEnabled;
  bool speedEnabled;
  bool playPauseEnabled;
  // The play/pause segment to select, or none to leave the selection.
  std::optional<int> playPauseSegment;
};

namespace playback_bar_configuration {
constexpr PlaybackBarConfiguration kA{true, true, true, 1};
constexpr PlaybackBarConfiguration kB{false, false, false, std::nullopt};
constexpr PlaybackBarConfiguration kC{true, false, false, std::nullopt};
constexpr PlaybackBarConfiguration kD{true, true, true, 0};
}  // namespace playback_bar_configuration

// Indexed by bar state 0..5.
constexpr std::array<PlaybackBarConfiguration, playback_bar_state::kCount> kPlaybackBarConfigurations = {
    playback_bar_configuration::kA,  // paused
    playback_bar_configuration::kB,  // idle
    playback_bar_configuration::kC,  // seek only
    playback_bar_configuration::kD,  // playing
    playback_bar_configuration::kA,  // dragging
    playback_bar_configuration::kA,  // ready
};

// The play/pause control's segments and what choosing them asks for.
namespace playback_segment {
constexpr int kPlay = 0;
constexpr int kPause = 1;
}  // namespace playback_segment

// The session's playback states (0 no playback, then the clock's stopped,
// playing, paused and seeking as 1 to 4, and 5 the recording played to its
// end) and the bar state that shows each.
constexpr int32_t kSessionPlaybackStateCount = 6;
constexpr std::array<int32_t, kSessionPlaybackStateCount> kBarStateForSessionState = {
    playback_bar_state::kIdle,     // 0: not connected or not playing
    playback_bar_state::kReady,    // 1: clock stopped
    playback_bar_state::kPlaying,  // 2: playing
    playback_bar_state::kPaused,   // 3: paused
    playback_bar_state::kIdle,     // 4: seeking
    playback_bar_state::kReady,    // 5: played to the end; it can be played again or sought
};

}  // namespace korvi
