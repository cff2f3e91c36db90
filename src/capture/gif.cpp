/*
 * Records a screen region as a series of frames and turns them into a looping GIF. start opens a
 * session with a frame spool and launches a thread that grabs, packs and appends a frame per
 * round; pausing only changes session fields the thread looks at. stop takes the spool out of the
 * session, joins the thread, encodes the frames and opens the editor on the result, while cancel
 * drops everything. The session is guarded by mutex_ and the thread handle by thread_mutex_; joins
 * happen with neither held. Encoding quantises frames on several threads but writes them in order
 * from the calling one.
 */
#include "capture/gif.hpp"

#include <fcntl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <system_error>
#include <vector>

#include "base/log.hpp"
#include "capture/basic.hpp"
#include "capture/geometry.hpp"
#include "imaging/gif.hpp"
#include "imaging/quantize.hpp"
#include "imaging/resample.hpp"
#include "paths/paths.hpp"

namespace mq::capture {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::capture::gif";
// How often the recording thread looks again while paused, and so about the longest that a stop
// during a pause waits for it.
constexpr std::chrono::milliseconds kPausePoll{50};
constexpr std::uint32_t kMaxWidth = 800;
constexpr std::uint32_t kMaxHeight = 600;

base::Unexpected<std::string> failure(std::string text) { return base::unexpected(std::move(text)); }

// The lower end also keeps the divisions in gif_timing away from 0. The recording's quality goes
// through the same range.
std::uint32_t clamp_rate(std::uint32_t value) { return std::clamp<std::uint32_t>(value, 1, 30); }

// A logical length at `scale` in physical pixels: truncated, negatives 0.
std::uint64_t physical(double logical, double scale) {
  // NaN fails the comparison and gives 0. The upper cap comes before the cast, since converting a
  // double beyond the integer's range is undefined. A length of 101 at scale 1.5 is 151.5 and
  // gives 151.
  const double value = logical * scale;
  return value > 0 ? static_cast<std::uint64_t>(std::min(value, 4294967295.0)) : 0;
}

// One frame brought to the target and quantised.
Answer<imaging::IndexedImage> prepare_frame(const FrameSpool& frames, std::size_t index, GifSize target) {
  // This runs on a worker thread, where an escaping exception would end the process; running out
  // of memory becomes this frame's error instead.
  try {
    MQ_TRY(const platform::RgbaImage frame, frames.read(index));
    const imaging::ImageView view{frame.width(), frame.height(), imaging::PixelFormat::Rgba8,
                                  std::size_t{frame.width()} * 4, frame.data()};
    // Frames already at the target size skip the resampling.
    if (frame.width() == target.width && frame.height() == target.height) return imaging::quantize(view);
    const imaging::Image fitted = imaging::resample_triangle(view, target.width, target.height);
    return imaging::quantize(fitted.view());
  } catch (const std::bad_alloc&) {
    return failure(fmt::format("out of memory for frame {}", index + 1));
  }
}

// Quantises the frames on `threads` threads, at most two each ahead of the
// writer, and hands them to `write` in order; stops at the first error (a
// frame that cannot be read or quantised is "Failed to write frame: ").
Answer<void> for_each_quantised(const FrameSpool& frames, GifSize target, unsigned threads,
                                const std::function<Answer<void>(std::size_t, const imaging::IndexedImage&)>& write) {
  const std::size_t count = frames.size();
  // Needs at least one frame, as std::clamp requires its lower bound not to exceed the upper.
  // GifRecorder::stop refuses an empty recording before it gets here. More threads than frames
  // would have nothing to do.
  const unsigned workers = static_cast<unsigned>(std::clamp<std::size_t>(threads, 1, count));
  const std::size_t window = std::size_t{workers} * 2;
  // A ring of results: frame i goes to slot i % window. With 4 workers there are 8 slots, and
  // frame 8 shares slot 0 with frame 0.
  std::vector<std::optional<Answer<imaging::IndexedImage>>> slots(window);
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0;
  std::size_t written = 0;
  bool abandoned = false;

  const auto work = [&] {
    for (;;) {
      std::size_t index = 0;
      {
        std::unique_lock lock(mutex);
        // A frame is claimed only when the writer has emptied its slot: with 8 slots, frame 8 has
        // to wait until `written` is 1. This also bounds how many quantised pictures are in
        // memory.
        changed.wait(lock, [&] { return abandoned || next >= count || next < written + window; });
        if (abandoned || next >= count) return;
        index = next++;
      }
      // Done without the lock; this is the slow part that the threads are there to share.
      auto prepared = prepare_frame(frames, index, target);
      {
        std::lock_guard lock(mutex);
        slots[index % window] = std::move(prepared);
      }
      // The writer and the waiting workers share one condition variable, so waking a single thread
      // could pick one that cannot go on.
      changed.notify_all();
    }
  };
  struct Abandon {  // destroyed before the pool joins: no worker waits for a writer that left
    std::mutex& mutex;
    std::condition_variable& changed;
    bool& abandoned;
    ~Abandon() {
      {
        // Set under the mutex, so a worker that has just tested the flag and is about to sleep
        // cannot miss the wake-up.
        std::lock_guard lock(mutex);
        abandoned = true;
      }
      changed.notify_all();
    }
  };
  std::vector<std::jthread> pool;
  // Has to stay declared after the pool, since locals are destroyed in reverse order. It also
  // releases workers already running if starting a later one throws.
  Abandon abandon{mutex, changed, abandoned};
  for (unsigned i = 0; i < workers; ++i) pool.emplace_back(work);

  for (std::size_t index = 0; index < count; ++index) {
    std::optional<Answer<imaging::IndexedImage>> prepared;
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return slots[index % window].has_value(); });
      // Empties the slot and counts the frame under one lock; a worker that sees the new count
      // therefore finds the slot free.
      prepared.swap(slots[index % window]);
      ++written;
    }
    changed.notify_all();
    // The prefix is added here for preparation errors only; errors from `write` pass through
    // unchanged and bring their own text.
    if (!*prepared) return failure("Failed to write frame: " + prepared->error());
    MQ_TRY_VOID(write(index, **prepared));
  }
  return {};
}

}  // namespace

GifTiming gif_timing(std::uint32_t fps) {
  const std::uint32_t clamped = clamp_rate(fps);
  // The pause between grabs is in milliseconds, the GIF delay in hundredths of a second, both
  // rounded down: 24 frames a second give 41 ms and 4, and 0 is treated as 1, giving 1000 ms and
  // 100.
  return {clamped, std::chrono::milliseconds(1000 / clamped), static_cast<std::uint16_t>(100 / clamped)};
}

GifSize gif_target_size(std::uint32_t width, std::uint32_t height) {
  if (width <= kMaxWidth && height <= kMaxHeight) return {std::max(width, 1U), std::max(height, 1U)};
  const float fw = static_cast<float>(width);
  const float fh = static_cast<float>(height);
  // The tighter side sets the scale for both, which keeps the proportions: 1920 x 1080 gives
  // min(0.417, 0.556) and so 800 x 450. A very flat 10000 x 5 scales its height to 0.4, which is
  // cut to 0 and raised to 1.
  const float s = std::min({static_cast<float>(kMaxWidth) / fw, static_cast<float>(kMaxHeight) / fh, 1.0F});
  return {std::max(static_cast<std::uint32_t>(fw * s), 1U), std::max(static_cast<std::uint32_t>(fh * s), 1U)};
}

float duration_seconds(std::chrono::nanoseconds duration) {
  // Whole seconds and the remainder are converted separately, then added: 2.5 s becomes 2 +
  // 500000000 / 1e9.
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(duration);
  const auto nanos = duration - whole;
  return static_cast<float>(whole.count()) + static_cast<float>(nanos.count()) / 1e9F;
}

Answer<records::RecordingResult> encode_gif(const FrameSpool& frames, std::uint32_t fps, float duration,
                                            const std::filesystem::path& folder, std::uint64_t unix_millis,
                                            unsigned threads) {
  const std::filesystem::path path = folder / fmt::format("recording_{}.gif", unix_millis);
  // The first frame fixes the picture size for the whole GIF; later frames of another size are
  // resampled to it. There must be at least one frame.
  const FrameSpool::Size first = frames.frame_size(0);
  const GifSize target = gif_target_size(first.width, first.height);
  const std::size_t count = frames.size();

  platform::posix::UniqueFd file(::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644));
  if (file.get() < 0) return failure(fmt::format("Failed to create file: {}", std::strerror(errno)));
  auto writer = imaging::GifWriter::open(std::move(file), target.width, target.height);
  if (!writer) return failure("Failed to create encoder: " + writer.error());
  if (auto looped = writer->loop_forever(); !looped) return failure("Failed to set repeat: " + looped.error());

  const std::uint16_t delay = gif_timing(fps).delay;
  MQ_TRY_VOID(for_each_quantised(frames, target, threads,
                                 [&](std::size_t index, const imaging::IndexedImage& frame) -> Answer<void> {
                                   if (auto wrote = writer->write_frame(frame, delay); !wrote) {
                                     return failure("Failed to write frame: " + wrote.error());
                                   }
                                   if ((index + 1) % 10 == 0) {
                                     MQ_DEBUG(kTarget, "[Capture] GIF encoding: {}/{} frames", index + 1, count);
                                   }
                                   return {};
                                 }));
  // The trailer and the close can fail too (a full disk): never report a
  // cut-off file as saved.
  if (auto finished = writer->finish(); !finished) return failure("Failed to finish file: " + finished.error());

  std::error_code ignored;
  const std::uintmax_t size = std::filesystem::file_size(path, ignored);
  // A size that cannot be read is reported as 0 and does not fail a recording that is already
  // written.
  const std::uint64_t file_size = ignored ? 0 : size;
  MQ_INFO(kTarget, "[Capture] GIF saved: {}x{}, {} frames, {:.1f}s, {} bytes", target.width, target.height, count,
          duration, file_size);
  return records::RecordingResult{paths::path_text(path), target.width, target.height,
                                  static_cast<std::uint32_t>(count), duration, file_size};
}

// ------------------------------------------------------------------ recorder

GifRecorder::GifRecorder(Environment& env, RunTimeWindows& windows, Options options)
    : env_(env), windows_(windows), options_(std::move(options)) {}

// The thread works on this object's members, so it is told to stop and joined before they are
// destroyed.
GifRecorder::~GifRecorder() {
  {
    std::lock_guard lock(mutex_);
    if (session_) session_->is_recording = false;
  }
  join_thread();
}

// Time since the start without the pauses: finished ones come from paused_total, a running one is
// measured up to `now`. At 10 s, with 2 s of earlier pauses and a pause running since 8 s, the
// result is 10 - 2 - 2 = 6 s. Negative results are held at 0. Callers hold mutex_.
std::chrono::nanoseconds GifRecorder::recorded_time(const Session& session, Instant now) const {
  auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - session.started_at);
  if (session.is_paused && session.paused_at) {
    elapsed = std::max(elapsed - std::chrono::duration_cast<std::chrono::nanoseconds>(now - *session.paused_at),
                       std::chrono::nanoseconds(0));
  }
  return std::max(elapsed - session.paused_total, std::chrono::nanoseconds(0));
}

records::RecordingStatus GifRecorder::status_of(const Session& session, Instant now) const {
  // The spool pointer is empty once stop has taken the frames, and the count is then 0.
  return {session.is_recording, session.is_paused,
          static_cast<std::uint32_t>(session.frames ? session.frames->size() : 0),
          duration_seconds(recorded_time(session, now))};
}

Answer<void> GifRecorder::start(const records::RecordingConfig& config) {
  MQ_INFO(kTarget, "[Capture] start_gif_recording: {}", config.debug_string());
  const GifTiming timing = gif_timing(config.fps);
  {
    std::lock_guard lock(mutex_);
    if (session_) return failure("Recording already in progress");
    MQ_TRY(const std::filesystem::path folder, captures_dir(env_.app));
    auto frames = FrameSpool::create(folder, options_.limits);
    if (!frames) return failure(fmt::format("Failed to create frame file: {}", frames.error()));
    // The session has to exist before the thread starts, since run_thread leaves its loop as soon
    // as it finds none.
    session_.emplace(Session{std::make_unique<FrameSpool>(std::move(frames).value()), env_.clock.now(),
                             std::chrono::nanoseconds(0), std::nullopt, config.region, timing.fps,
                             clamp_rate(config.quality)});
  }
  std::thread thread;
  try {
    thread = options_.spawn([this, region = config.region, interval = timing.interval] { run_thread(region, interval); });
  } catch (const std::system_error& e) {
    // Without its thread the session would block every later start.
    std::lock_guard lock(mutex_);
    session_.reset();
    MQ_ERROR(kTarget, "[Capture] Cannot start the GIF recording thread: {}", e.what());
    return failure("failed to spawn thread");
  }
  std::lock_guard lock(thread_mutex_);
  if (thread_.joinable()) thread_.detach();  // an earlier thread nobody joined runs out on its own
  thread_ = std::move(thread);
  return {};
}

void GifRecorder::run_thread(records::Region region, std::chrono::milliseconds interval) {
  MQ_INFO(kTarget, "[Capture] GIF recording thread started");
  for (;;) {
    bool grab = false;
    {
      std::lock_guard lock(mutex_);
      // The state is copied under the lock and the grab runs without it, so status, pause and stop
      // need not wait for a screen capture.
      grab = session_ && session_->is_recording && !session_->is_paused;
    }
    if (grab) {
      grab_frame(region);
      env_.clock.sleep_for(interval);
      continue;
    }
    {
      std::lock_guard lock(mutex_);
      // Reached when paused or stopped; only a stop or a missing session ends the loop.
      if (!session_ || !session_->is_recording) break;
    }
    env_.clock.sleep_for(kPausePoll);
  }
  MQ_INFO(kTarget, "[Capture] GIF recording thread stopped");
}

void GifRecorder::grab_frame(const records::Region& region) {
  auto monitors = env_.grabber.get_monitors_cached();
  if (!monitors || monitors->empty()) return;
  // The first monitor at scale 1 is the fallback when there is no capture session; with a session
  // whose monitor is not found, the first monitor is used with the session's scale.
  screen_grabber::MonitorGeometry monitor = env_.grabber.monitor_geometry(monitors->front());
  double scale = 1;
  if (const auto session = env_.session.get()) {
    scale = session->scale;
    for (const auto candidate : *monitors) {
      const auto geometry = env_.grabber.monitor_geometry(candidate);
      // The session keeps its monitor's position in logical pixels, so physical positions are
      // divided by their own scale first: x = 3840 at scale 2 matches a session at 1920.
      if (to_i32(geometry.x / geometry.scale) == session->x && to_i32(geometry.y / geometry.scale) == session->y) {
        monitor = geometry;
        break;
      }
    }
  }
  // The region on the monitor, in physical pixels; nothing left, no frame.
  const std::uint64_t x0 = std::min<std::uint64_t>(physical(region.x, scale), monitor.width);
  const std::uint64_t y0 = std::min<std::uint64_t>(physical(region.y, scale), monitor.height);
  const std::uint64_t width = std::min<std::uint64_t>(physical(region.width, scale), monitor.width - x0);
  const std::uint64_t height = std::min<std::uint64_t>(physical(region.height, scale), monitor.height - y0);
  if (width == 0 || height == 0) return;
  auto image = env_.grabber.capture_area({to_i32(static_cast<double>(monitor.x) + static_cast<double>(x0)),
                                          to_i32(static_cast<double>(monitor.y) + static_cast<double>(y0)),
                                          static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)});
  if (!image || image->byte_size() == 0) return;
  // Compression happens before the lock is taken, which leaves only the append inside it.
  const FrameSpool::Packed packed = FrameSpool::pack(*image);

  std::lock_guard lock(mutex_);
  if (!session_ || !session_->frames) return;  // stopped meanwhile: the frame goes
  const auto stored = session_->frames->append(packed);
  if (!stored) {
    MQ_WARN(kTarget, "[Capture] A GIF frame could not be kept: {}", stored.error());
  } else if (!*stored && !session_->full_warned) {
    // Warns once per session; recording goes on, but each further refused frame would otherwise
    // add a line.
    session_->full_warned = true;
    MQ_WARN(kTarget, "[Capture] The GIF recording holds {} frames ({} bytes): later frames are not kept",
            session_->frames->size(), session_->frames->stored_bytes());
  }
}

void GifRecorder::join_thread() {
  std::thread thread;
  {
    // Taking the handle out under the lock leaves it to one caller to join, and the join itself
    // does not block others who need thread_mutex_.
    std::lock_guard lock(thread_mutex_);
    thread.swap(thread_);
  }
  if (!thread.joinable()) return;
  try {
    thread.join();
  } catch (const std::system_error&) {
    MQ_WARN(kTarget, "[Capture] Failed to join recording thread");
    thread.detach();
  }
}

Answer<records::RecordingStatus> GifRecorder::status() {
  std::lock_guard lock(mutex_);
  if (!session_) return failure("No recording session");
  return status_of(*session_, env_.clock.now());
}

Answer<records::RecordingStatus> GifRecorder::toggle_pause() {
  std::lock_guard lock(mutex_);
  if (!session_) return failure("No recording session");
  // One reading of the clock serves both the pause sums and the returned status, so the two agree.
  // A pause begun at 4 s and ended at 7 s adds 3 s.
  const Instant now = env_.clock.now();
  if (session_->is_paused) {
    if (session_->paused_at) session_->paused_total += now - *session_->paused_at;
    session_->paused_at.reset();
    session_->is_paused = false;
  } else {
    session_->is_paused = true;
    session_->paused_at = now;
  }
  return status_of(*session_, now);
}

Answer<records::RecordingResult> GifRecorder::stop() {
  MQ_INFO(kTarget, "[Capture] stop_gif_recording");
  std::unique_ptr<FrameSpool> frames;
  std::uint32_t fps = 1;
  float duration = 0;
  {
    std::lock_guard lock(mutex_);
    if (!session_) return failure("No recording session");
    // Flag, duration and frames are taken under one lock: waiting for the thread and encoding do
    // not count towards the duration, and a grab still under way finds no spool and drops its
    // frame.
    session_->is_recording = false;
    duration = duration_seconds(recorded_time(*session_, env_.clock.now()));
    frames = std::move(session_->frames);
    fps = session_->fps;
  }
  // Must run without mutex_, which the thread needs to see the flag. The session stays in place
  // until the join is done, so a new start is refused meanwhile; otherwise the old thread could
  // take the new session for its own and keep running.
  join_thread();
  {
    std::lock_guard lock(mutex_);
    session_.reset();
  }
  if (!frames || frames->size() == 0) return failure("No frames recorded");
  MQ_INFO(kTarget, "[Capture] Encoding {} frames to GIF (async)", frames->size());
  MQ_TRY(const std::filesystem::path folder, captures_dir(env_.app));
  Answer<records::RecordingResult> result = failure(std::string());
  try {
    result = encode_gif(*frames, fps, duration, folder, env_.unix_millis(), options_.encode_threads);
  } catch (const std::exception& e) {
    // Covers exceptions from encoding, such as a worker thread that cannot be started.
    return failure(fmt::format("Encoding task failed: {}", e.what()));
  }
  // Closes the spool and frees its disk space before the editor opens, also when encoding failed.
  frames.reset();
  if (!result) return result;
  // If the editor window fails to open, its error is returned in place of the result, although the
  // GIF has been written.
  MQ_TRY_VOID(windows_.create_editor_window({result->path, result->width, result->height, std::nullopt, std::nullopt,
                                             std::nullopt}));
  return result;
}

// Works without a session too. The order is the same as in stop: flag, join, then the reset, which
// here also drops the spool with its frames.
void GifRecorder::cancel() {
  {
    std::lock_guard lock(mutex_);
    if (session_) session_->is_recording = false;
  }
  join_thread();
  {
    std::lock_guard lock(mutex_);
    session_.reset();
  }
  MQ_INFO(kTarget, "[Capture] GIF recording cancelled");
}

}  // namespace mq::capture
