// GIF recording: a rectangle of the capture session's monitor (else the
// first monitor, at scale 1) grabbed on a thread of its own at up to 30
// frames a second, then encoded into "recording_<ms>.gif" in the captures
// folder, which opens in an editor window. At most one recording at a time.
//
// - Timing: fps and quality clamped to 1..30 (quality is kept but the
//   quantiser always runs at its most exact); the frame interval is
//   1000 / fps ms and the GIF delay 100 / fps hundredths (integer division).
//   Durations are single-precision seconds (whole seconds + nanoseconds /
//   1e9); paused time never counts.
// - Grabbing: each frame grabs only the region (logical pixels relative to
//   the monitor, scaled and truncated, negatives 0, cut to the monitor);
//   a region with nothing left on the monitor records nothing. The thread
//   sleeps one interval after each grab (the grab's time is not subtracted)
//   and polls every 50 ms while paused.
// - Frames go LZ4-compressed to a FrameSpool in the captures folder
//   (nothing on disk survives the process). At 3,000 frames or 2 GiB
//   compressed the recording keeps no more (one warning); status answers
//   and stop encodes what was kept.
// - Encoding: the first frame fixes the target size (fitted into 800 x 600
//   in single precision, each side at least 1); every frame of another size
//   is brought to it with the triangle filter. Frames are quantised in
//   parallel and written in order, so the file never depends on the thread
//   count.
// - A thread that cannot start leaves no session behind ("failed to spawn
//   thread").
//
// Error texts: "Recording already in progress", "No recording session",
// "No frames recorded", "Encoding task failed: ", the encoder's "Failed to
// create file: ", "Failed to create encoder: ", "Failed to set repeat: ",
// "Failed to write frame: " (each with the reason), the captures folder's
// and the editor window's texts.
//
// Log lines: target mirabelquill_lib::capture::gif, tag "[Capture] ".
//
// Thread-safety: every member may be called from any thread. Two mutexes,
// never held together: the recording's (session state and frames) and the
// thread handle's. The recording thread never holds the recording's while
// it grabs.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "base/result.hpp"
#include "capture/environment.hpp"
#include "capture/frame_spool.hpp"
#include "capture/run_time_windows.hpp"
#include "records/capture.hpp"

namespace mq::capture {

struct GifTiming {
  std::uint32_t fps = 1;  // clamped
  std::chrono::milliseconds interval{1000};
  std::uint16_t delay = 100;  // hundredths of a second
};
GifTiming gif_timing(std::uint32_t fps);

struct GifSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const GifSize&, const GifSize&) = default;
};
// A first frame's size fitted into 800 x 600, computed in single precision.
GifSize gif_target_size(std::uint32_t width, std::uint32_t height);

// Seconds as the front end sees them.
float duration_seconds(std::chrono::nanoseconds duration);

// Writes "recording_<unix_millis>.gif" in `folder` from `frames` (at least
// one) on `threads` quantising threads.
base::Result<records::RecordingResult, std::string> encode_gif(const FrameSpool& frames, std::uint32_t fps,
                                                               float duration, const std::filesystem::path& folder,
                                                               std::uint64_t unix_millis, unsigned threads);

class GifRecorder {
 public:
  // Starts the recording thread; throws std::system_error when it cannot.
  using Spawn = std::function<std::thread(std::function<void()>)>;

  struct Options {
    Spawn spawn = [](std::function<void()> body) { return std::thread(std::move(body)); };
    unsigned encode_threads = std::max(1U, std::thread::hardware_concurrency());
    FrameSpool::Limits limits;
  };

  GifRecorder(Environment& env, RunTimeWindows& windows, Options options);
  GifRecorder(Environment& env, RunTimeWindows& windows) : GifRecorder(env, windows, Options{}) {}
  // Cancels a recording still running.
  ~GifRecorder();

  base::Result<void, std::string> start(const records::RecordingConfig& config);
  base::Result<records::RecordingStatus, std::string> status();
  base::Result<records::RecordingStatus, std::string> toggle_pause();
  // Ends the recording, encodes it and opens the editor on it.
  base::Result<records::RecordingResult, std::string> stop();
  // Ends the recording and drops its frames; also without one.
  void cancel();

 private:
  using Instant = base::Clock::Instant;
  struct Session {
    std::unique_ptr<FrameSpool> frames;  // none once stop took them
    Instant started_at;
    std::chrono::nanoseconds paused_total{0};
    std::optional<Instant> paused_at;
    records::Region region;
    std::uint32_t fps = 1;
    std::uint32_t quality = 1;
    bool is_recording = true;
    bool is_paused = false;
    bool full_warned = false;
  };

  void run_thread(records::Region region, std::chrono::milliseconds interval);
  void grab_frame(const records::Region& region);
  void join_thread();
  std::chrono::nanoseconds recorded_time(const Session& session, Instant now) const;
  records::RecordingStatus status_of(const Session& session, Instant now) const;

  Environment& env_;
  RunTimeWindows& windows_;
  const Options options_;
  std::mutex mutex_;
  std::optional<Session> session_;
  std::mutex thread_mutex_;
  std::thread thread_;
};

}  // namespace mq::capture
