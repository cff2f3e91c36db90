// The interactive capture's threads for real, for ThreadSanitizer: captures
// started while their compressors run and the session is read, and quick
// copies that overlap.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "capture/crop.hpp"
#include "capture/frame_file.hpp"
#include "capture/quick_copy.hpp"
#include "capture/window.hpp"
#include "fakes/capture_world.hpp"

namespace mq::capture {
namespace {

TEST(CaptureConcurrencyTest, CapturesRaceTheirCompressorsAndTheSessionReaders) {
  fakes::CaptureWorld w;
  w.real_threads = true;
  w.screen->set_monitors({{.handle = 1, .x = 0, .y = 0, .width = 64u, .height = 48u, .primary = true}});
  w.screen->set_pointer(platform::ScreenPoint{1, 1});
  std::atomic<bool> done{false};
  // Runs against the captures below until told to stop: it reads the session and hides and shows
  // the window while they replace both. A session seen at any moment must already name an .lz4
  // file.
  std::thread reader([&] {
    while (!done.load()) {
      if (const auto session = w.session.get()) {
        EXPECT_TRUE(session->background_path.ends_with(".lz4"));
      }
      hide_capture_window(*w.env);
      (void)show_capture_window(*w.env);
    }
  });
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(start_capture(w.env));
    // The virtual clock moves only here, so each capture is made at a later time than the one
    // before it.
    w.clock.advance(std::chrono::milliseconds(1));
    (void)capture_and_crop(*w.env, {1, 1, 10, 10});
  }
  // The compressors are joined while the reader is still running, so their last writes also
  // overlap with it. After both joins the checks below run on one thread.
  w.join_threads();
  done.store(true);
  reader.join();
  // The last capture's LZ4 frame is there and was announced.
  const auto session = w.session.get();
  ASSERT_TRUE(session);
  EXPECT_TRUE(read_lz4_frame(session->background_path));
  bool announced = false;
  for (const auto& e : w.events.events()) {
    // The path and the format must stand in the same event; earlier captures have announcements of
    // their own, so any one match is enough.
    announced |= e.payload.find(session->background_path) != std::string::npos &&
                 e.payload.find(R"("format":"lz4")") != std::string::npos;
  }
  EXPECT_TRUE(announced);
}

TEST(CaptureConcurrencyTest, OverlappingQuickCopiesEachFinish) {
  fakes::CaptureWorld w;
  w.real_threads = true;
  std::filesystem::create_directories(w.captures());
  const auto lz4 = w.captures() / "bg_1.lz4";
  // Builds by hand what a finished capture would leave: an LZ4 frame on disk, a session of the
  // same 400 x 1200 size at scale 1, and an open capture window.
  platform::RgbaImage frame = platform::RgbaImage::uninitialized(400, 1200);
  std::fill(frame.bytes().begin(), frame.bytes().end(), std::uint8_t{9});
  ASSERT_TRUE(write_capture_file(frame, lz4));
  w.session.set({lz4.string(), 1, 0, 0, 400, 1200});
  w.windows.add("capture");
  ASSERT_TRUE(quick_capture_copy(w.env, {0, 0, 400, 1200}));  // tall: the parallel row copy
  ASSERT_TRUE(quick_capture_copy(w.env, {10, 10, 50, 600}));
  // Both copies are started before either is waited for, so they can overlap. After the join each
  // must have ended its toast with success, and the window and the session must be gone.
  w.join_threads();
  ASSERT_TRUE(w.clipboard.image());
  EXPECT_EQ(w.toast_endings(), (std::vector<bool>{true, true}));
  EXPECT_FALSE(w.windows.exists("capture"));
  EXPECT_FALSE(w.session.get());
}

}  // namespace
}  // namespace mq::capture
