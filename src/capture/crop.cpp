/*
 * Cuts a selected region out of the frozen background frame of the active capture session and
 * stores it as a new capture file. capture_and_crop drives the steps: it loads the frame named by
 * the session, converts the region to frame pixels with scale_region, copies the rows with cut()
 * and writes the result. Tall crops are split into row ranges that a lazily started thread pool
 * copies together with the calling thread. The pool is the only state shared between calls.
 */
#include "capture/crop.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <latch>
#include <mutex>
#include <thread>

#include "base/log.hpp"
#include "capture/basic.hpp"
#include "capture/frame_file.hpp"
#include "capture/geometry.hpp"
#include "paths/paths.hpp"

namespace mq::capture {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::capture::basic";
// From this height on, cut() offers the rows to the pool; a crop of 500 rows or fewer is copied by
// the caller alone.
constexpr std::uint32_t kParallelRows = 501;

using platform::RgbaImage;

// The process-wide pool of the row copies: one thread per hardware thread
// but the caller's, started on first use and kept for the process's life.
class RowPool {
 public:
  static RowPool& instance() {
    static RowPool* pool = new RowPool();  // never destroyed: its threads serve until the process ends
    return *pool;
  }

  std::size_t parts() const { return workers_ + 1; }

  // Runs job(0) ... job(parts - 1), part 0 on the caller, and returns when
  // all have run.
  void run(std::size_t parts, const std::function<void(std::size_t)>& job) {
    // The queued tasks refer to `done` and `job` on this stack frame, which is sound only because
    // wait() holds the frame until each task has counted down. `parts` must be at least 1, as
    // parts - 1 is unsigned. `job` must not throw: on a worker that would end the process.
    // Concurrent calls share the queue, but each waits on its own latch.
    std::latch done(static_cast<std::ptrdiff_t>(parts - 1));
    {
      std::lock_guard lock(mutex_);
      for (std::size_t part = 1; part < parts; ++part) {
        queue_.push_back([&job, &done, part] {
          job(part);
          done.count_down();
        });
      }
    }
    wake_.notify_all();
    job(0);
    done.wait();
  }

 private:
  // hardware_concurrency() may return 0 when the number is unknown; max() makes that 1, which
  // gives no workers, while 8 hardware threads give 7. The threads start in the constructor's body
  // because serve() needs the mutex, condition and queue already constructed.
  RowPool() : workers_(std::max(1u, std::thread::hardware_concurrency()) - 1) {
    for (std::size_t i = 0; i < workers_; ++i) std::thread([this] { serve(); }).detach();
  }

  void serve() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !queue_.empty(); });
        // The task is taken under the lock but run after its release, so other workers can fetch
        // theirs meanwhile.
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task();
    }
  }

  const std::size_t workers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
};

void copy_rows(const RgbaImage& frame, const CropRect& rect, std::uint8_t* out, std::uint32_t first,
               std::uint32_t end) {
  const std::size_t row = std::size_t{rect.width} * 4;
  for (std::uint32_t i = first; i < end; ++i) {
    // `out` is the start of the whole crop, not of this range, so threads working on different
    // ranges write to separate bytes.
    std::memcpy(out + i * row, frame.data() + ((std::size_t{rect.top} + i) * frame.width() + rect.left) * 4, row);
  }
}

}  // namespace

ScaledRegion scale_region(const records::Region& region, double scale, std::uint32_t frame_width,
                          std::uint32_t frame_height) {
  ScaledRegion out;
  out.left = to_u32(region.x * scale);
  out.top = to_u32(region.y * scale);
  const std::uint32_t width = std::max<std::uint32_t>(to_u32(std::max(region.width * scale, 1.0)), 1);
  const std::uint32_t height = std::max<std::uint32_t>(to_u32(std::max(region.height * scale, 1.0)), 1);
  // With scale 1.5 and a frame 1920 wide, a region at x 1200 with width 300 has left 1800, width
  // 450 and room 120, so 120 columns remain. At x 1300, left is 1950 and the room 0: scaled_width
  // is still raised to 1, but the crop gets left 1920 and width 0.
  const std::uint32_t room_x = out.left >= frame_width ? 0 : frame_width - out.left;
  const std::uint32_t room_y = out.top >= frame_height ? 0 : frame_height - out.top;
  out.scaled_width = std::max<std::uint32_t>(std::min(width, room_x), 1);
  out.scaled_height = std::max<std::uint32_t>(std::min(height, room_y), 1);
  // The frame holds the rectangle: an origin at or past an edge leaves nothing.
  out.crop.left = std::min(out.left, frame_width);
  out.crop.top = std::min(out.top, frame_height);
  out.crop.width = std::min(out.scaled_width, frame_width - out.crop.left);
  out.crop.height = std::min(out.scaled_height, frame_height - out.crop.top);
  return out;
}

void crop_rows_parallel(const RgbaImage& frame, const CropRect& rect, std::uint8_t* out) {
  RowPool& pool = RowPool::instance();
  // Capping the parts at the height gives each part at least one row. A height of 0, or a pool
  // without workers, takes the direct path below.
  const std::size_t parts = std::min<std::size_t>(pool.parts(), rect.height);
  if (parts <= 1) {
    copy_rows(frame, rect, out, 0, rect.height);
    return;
  }
  pool.run(parts, [&](std::size_t part) {
    // Contiguous ranges, each row in exactly one.
    const auto first = static_cast<std::uint32_t>(std::uint64_t{rect.height} * part / parts);
    // The end uses the same formula as the next part's start, so rounding leaves no gap: 501 rows
    // in 8 parts begin with 0 to 62 and 62 to 125, and finish with 438 to 501. The 64-bit product
    // cannot wrap.
    const auto end = static_cast<std::uint32_t>(std::uint64_t{rect.height} * (part + 1) / parts);
    copy_rows(frame, rect, out, first, end);
  });
}

RgbaImage cut(const RgbaImage& frame, const CropRect& rect) {
  RgbaImage part = RgbaImage::uninitialized(rect.width, rect.height);
  if (rect.width == 0 || rect.height == 0) return part;
  if (rect.height >= kParallelRows) {
    crop_rows_parallel(frame, rect, part.data());
  } else {
    copy_rows(frame, rect, part.data(), 0, rect.height);
  }
  return part;
}

base::Result<RgbaImage, std::string> load_frozen_frame(const std::string& background_path,
                                                       const std::function<void()>& between) {
  const std::filesystem::path lz4 = std::filesystem::path(background_path).replace_extension("lz4");
  const std::filesystem::path raw = std::filesystem::path(background_path).replace_extension("raw");
  std::error_code error;
  // The raw file is preferred when both exist. `between` runs only once the raw file has been seen
  // and before it is opened, which is the interval in which it can vanish.
  if (std::filesystem::exists(raw, error)) {
    if (between) between();
    auto frame = read_raw_frame(raw);
    if (frame) return std::move(frame).value();
    // Only a read error on a file that no longer exists falls through to the LZ4 copy. Bad
    // content, or a raw file still present but unreadable, is reported at once.
    const bool gone = frame.error().kind == FrameReadError::Kind::Read && !std::filesystem::exists(raw, error);
    if (!gone) {
      if (frame.error().kind == FrameReadError::Kind::Content) return base::unexpected(frame.error().text);
      return base::unexpected("Failed to read background raw: " + frame.error().text);
    }
    // Its LZ4 twin was written meanwhile, and the raw file deleted.
    MQ_DEBUG(kTarget, "[Capture] {} went while it was read: reading its LZ4 copy", paths::path_text(raw));
  }
  if (std::filesystem::exists(lz4, error)) {
    auto frame = read_lz4_frame(lz4);
    if (frame) return std::move(frame).value();
    if (frame.error().kind == FrameReadError::Kind::Content) return base::unexpected(frame.error().text);
    return base::unexpected("Failed to read background LZ4: " + frame.error().text);
  }
  return base::unexpected(fmt::format("Background file not found: {} (tried .raw and .lz4)", background_path));
}

base::Result<records::CaptureResult, std::string> capture_and_crop(Environment& env, const records::Region& region) {
  const auto stopwatch = [&env](base::Clock::Instant since) {
    return fmt::format("{:.3}ms", std::chrono::duration<double, std::milli>(env.clock.now() - since).count());
  };
  const auto start = env.clock.now();
  MQ_INFO(kTarget, "[Capture] capture_and_crop START: {}", region.debug_string());
  auto step = env.clock.now();
  const auto session = env.session.get();
  if (!session) return base::unexpected(std::string("No active capture session"));
  MQ_INFO(kTarget, "[Capture] get_session: {}", stopwatch(step));

  step = env.clock.now();
  MQ_TRY(const RgbaImage frame, load_frozen_frame(session->background_path));
  MQ_INFO(kTarget, "[Capture] load background: {}", stopwatch(step));
  MQ_INFO(kTarget, "[Capture] crop: region=({}, {}, {}x{}), scale={}, image={}x{}", region.x, region.y, region.width,
          region.height, session->scale, frame.width(), frame.height());
  if (frame.width() == 0 || frame.height() == 0) return base::unexpected(std::string("Image is empty"));

  const ScaledRegion scaled = scale_region(region, session->scale, frame.width(), frame.height());
  MQ_DEBUG(kTarget, "[Capture] crop: rel=({}, {}), size={}x{} -> final={}x{}", scaled.left, scaled.top,
           to_u32(std::max(region.width * session->scale, 1.0)), to_u32(std::max(region.height * session->scale, 1.0)),
           scaled.scaled_width, scaled.scaled_height);
  step = env.clock.now();
  const RgbaImage part = cut(frame, scaled.crop);
  MQ_INFO(kTarget, "[Capture] crop: {}", stopwatch(step));

  const std::uint64_t millis = env.unix_millis();
  MQ_TRY(const std::filesystem::path folder, captures_dir(env.app));
  const std::filesystem::path path = folder / fmt::format("crop_{}.lz4", millis);
  step = env.clock.now();
  MQ_TRY_VOID(write_capture_file(part, path));
  MQ_INFO(kTarget, "[Capture] save_png_fast: {}", stopwatch(step));
  MQ_INFO(kTarget, "[Capture] capture_and_crop TOTAL: {}", stopwatch(start));
  // The size comes from the cut picture, not from scaled_width and scaled_height, which are at
  // least 1 even when the crop is empty.
  return records::CaptureResult{part.width(), part.height(), paths::path_text(path)};
}

}  // namespace mq::capture
