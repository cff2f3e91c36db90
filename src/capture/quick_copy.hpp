// Quick copy: the fastest way out of an interactive capture. The command
// parks the capture window at once and answers; a worker thread then cuts
// the region out of the frozen frame (crop.hpp, clamped the same way),
// puts it on the clipboard as a picture, hands it to the history saver
// ("quick_<ms>.png" in the captures folder and an image entry
// "clip_<uuid>" described as "screenshot WxH" in the clipboard history),
// ends the copy toast and destroys the capture window, which clears the
// session. Every path through the worker ends with that destroy, unless a
// newer capture has begun meanwhile (a hotkey press right after the copy),
// which it then leaves alone.
//
// The page's progress toast for "copy" is ended by the worker, since only
// it knows the outcome: success once the picture is on the clipboard, the
// toast's failure status after any failure (a region wholly outside the
// frame copies nothing: "[Capture] Region lies outside the captured image",
// and the clipboard is left alone).
//
// Log lines: target mirabelquill_lib::capture::basic, tag "[Capture] ".
//
// Thread-safety: quick_capture_copy may be called from any thread; two
// overlapping copies each work from the path and scale they were given.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "base/result.hpp"
#include "capture/environment.hpp"
#include "records/capture.hpp"

namespace mq::capture {

// "No active capture session" (the window destroyed first) or success; the
// copy itself runs on a thread of its own.
base::Result<void, std::string> quick_capture_copy(const std::shared_ptr<Environment>& env,
                                                   const records::Region& region);

struct QuickCopyJob {
  std::string background_path;
  double scale = 1;
  records::Region region;
  std::shared_ptr<db::Database> store;  // none: nothing goes to the history
  std::uint64_t generation = 0;         // the capture it ends
};
void quick_capture_copy_worker(Environment& env, QuickCopyJob job);

// Writes the PNG and adds the history entry; failures are logged only.
void save_quick_capture_to_history(const std::filesystem::path& folder, std::uint64_t millis,
                                   std::shared_ptr<const platform::RgbaImage> image, db::Database& store,
                                   std::int32_t x, std::int32_t y);

}  // namespace mq::capture
