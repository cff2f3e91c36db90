/*
 * Copies a region of the frozen frame to the clipboard on a worker thread and, when a history
 * store is present, hands the picture to a second thread that writes the PNG and the history
 * entry. The command copies what the worker needs from the session into a job, so the worker never
 * reads the session's path or scale itself. The job's generation decides at the end whether the
 * worker may destroy the window. The picture is shared as const, so the saver uses the same pixels
 * the clipboard was given.
 */
#include "capture/quick_copy.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/log.hpp"
#include "capture/basic.hpp"
#include "capture/crop.hpp"
#include "capture/window.hpp"
#include "clipboard/clipboard_item.hpp"
#include "db/database.hpp"
#include "imaging/png.hpp"
#include "paths/paths.hpp"
#include "platform/posix/unique_fd.hpp"
#include "platform/uuid.hpp"

namespace mq::capture {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::capture::basic";

using platform::RgbaImage;

// The picture of the copy, or none after a failure (already logged).
std::shared_ptr<const RgbaImage> cut_region(const QuickCopyJob& job) {
  auto frame = load_frozen_frame(job.background_path);
  if (!frame) {
    MQ_ERROR(kTarget, "[Capture] {}", frame.error());
    return nullptr;
  }
  if (frame->width() == 0 || frame->height() == 0) {
    MQ_ERROR(kTarget, "[Capture] Image is empty");
    return nullptr;
  }
  const ScaledRegion scaled = scale_region(job.region, job.scale, frame->width(), frame->height());
  // Clamping to the frame can leave a side of zero; such a region is an error here rather than an
  // empty picture on the clipboard.
  if (scaled.crop.width == 0 || scaled.crop.height == 0) {
    MQ_ERROR(kTarget, "[Capture] Region lies outside the captured image");
    return nullptr;
  }
  return std::make_shared<const RgbaImage>(cut(*frame, scaled.crop));
}

base::Result<void, std::string> write_png_file(const std::filesystem::path& path, const RgbaImage& image) {
  platform::posix::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0) return base::unexpected(std::string(std::strerror(errno)));
  // The row stride is four bytes a pixel, and the width is widened first so the product cannot
  // wrap in 32 bits.
  MQ_TRY_VOID(imaging::write_png(fd.get(), {image.width(), image.height(), imaging::PixelFormat::Rgba8,
                                             std::size_t{image.width()} * 4, image.data()}));
  // Closed by hand because close can report a late write error that a destructor would lose.
  // release gives up ownership first, so the descriptor is not closed twice.
  if (::close(fd.release()) != 0) return base::unexpected(std::string(std::strerror(errno)));
  return {};
}

}  // namespace

base::Result<void, std::string> quick_capture_copy(const std::shared_ptr<Environment>& env,
                                                   const records::Region& region) {
  MQ_INFO(kTarget, "[Capture] quick_capture_copy: {}", region.debug_string());
  // Gone from the screen before anything else happens.
  hide_capture_window(*env);
  const auto session = env->session.get();
  if (!session) {
    MQ_ERROR(kTarget, "[Capture] No active capture session, destroying window anyway");
    if (env->app.windows.exists(kCaptureLabel)) (void)env->app.windows.destroy(kCaptureLabel);
    return base::unexpected(std::string("No active capture session"));
  }
  // With no store function, or one that returns null, the job carries no store: the copy still
  // reaches the clipboard but leaves no file or entry.
  QuickCopyJob job{session->background_path, session->scale, region, env->store ? env->store() : nullptr,
                   env->session.generation()};
  // The lambda holds its own reference to the environment, which keeps it alive after the caller
  // returns. It is mutable so that the job can be moved out.
  env->start_thread([env, job = std::move(job)]() mutable { quick_capture_copy_worker(*env, std::move(job)); });
  return {};
}

void quick_capture_copy_worker(Environment& env, QuickCopyJob job) {
  env.clock.sleep_for(std::chrono::milliseconds(50));
  bool copied = false;
  if (auto image = cut_region(job)) {
    // The copy's history entry is the one saved below, with its position:
    // the history's capture skips the clipboard write.
    const auto hint = job.store ? platform::HistoryHint::OwnEntry : platform::HistoryHint::Record;
    if (auto set = env.clipboard.set_image(image, hint); !set) {
      MQ_ERROR(kTarget, "[Capture] Failed to copy to clipboard: {}", set.error());
    } else {
      copied = true;
      MQ_INFO(kTarget, "[Capture] Image copied to clipboard ({}x{})", image->width(), image->height());
      if (job.store) {
        auto folder = captures_dir(env.app);
        if (!folder) {
          MQ_ERROR(kTarget, "[Capture] Failed to save image: {}", folder.error());
        } else {
          const std::uint64_t millis = env.unix_millis();
          // Everything is captured by value: the store's shared pointer keeps the database alive
          // until the saver is done, however early the worker finishes.
          env.start_thread([folder = *folder, millis, image, store = job.store, x = job.region.x, y = job.region.y] {
            save_quick_capture_to_history(folder, millis, image, *store, x, y);
          });
        }
      }
    }
  }
  // The toast reports the clipboard alone. A captures folder that cannot be had still counts as
  // success, and the saver may still be running at this point.
  if (env.end_copy_toast) env.end_copy_toast(copied);
  if (env.session.end(job.generation)) {
    destroy_capture_window(env);
  } else {
    MQ_INFO(kTarget, "[Capture] A newer capture has begun: its window stays");
  }
}

void save_quick_capture_to_history(const std::filesystem::path& folder, std::uint64_t millis,
                                   std::shared_ptr<const RgbaImage> image, db::Database& store, std::int32_t x,
                                   std::int32_t y) {
  const std::filesystem::path path = folder / fmt::format("quick_{}.png", millis);
  // The file comes before the entry, so a failed write never leaves an entry pointing at a missing
  // picture.
  if (auto written = write_png_file(path, *image); !written) {
    MQ_ERROR(kTarget, "[Capture] Failed to save image: {}", written.error());
    return;
  }
  const std::string text = paths::path_text(path);
  // An image entry carries its file's path as its content, and again in its path field below.
  records::ClipboardItem item =
      db::new_clipboard_item("clip_" + platform::new_uuid_v4(), records::ClipboardItemType::Image, text);
  item.width = image->width();
  item.height = image->height();
  item.x = x;
  item.y = y;
  item.path = text;
  item.group = records::ClipboardGroup::Image;
  item.search = fmt::format("screenshot {}x{}", image->width(), image->height());
  if (auto inserted = store.insert_clipboard_item(std::move(item)); !inserted) {
    MQ_ERROR(kTarget, "[Capture] Failed to save to clipboard history: {}", inserted.error());
    return;
  }
  MQ_DEBUG(kTarget, "[Capture] Saved to clipboard history ({}, {})", x, y);
}

}  // namespace mq::capture
