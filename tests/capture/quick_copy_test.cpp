// Quick copy over fakes: the command parks the window and leaves the work
// to a thread; the worker's crop, clipboard, history entry, toast ending
// and the capture window's destroy on every path; the page's "copy" toast,
// which only the worker ends, and only once the clipboard holds the picture.
#include "capture/quick_copy.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "capture/frame_file.hpp"
#include "capture/window.hpp"
#include "db/database.hpp"
#include "fakes/capture_world.hpp"
#include "fakes/vellum/memory_store.hpp"
#include "imaging/decode.hpp"
#include "toast/toast.hpp"

namespace mq::capture {
namespace {

using platform::RgbaImage;
using namespace std::chrono_literals;

// Pixel (x, y) of the frozen frame reads R = x, G = y, B = 7, A = 255.
RgbaImage frame(std::uint32_t width, std::uint32_t height) {
  RgbaImage image = RgbaImage::uninitialized(width, height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = image.data() + (std::size_t{y} * width + x) * 4;
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = 7;
      p[3] = 255;
    }
  }
  return image;
}

struct Fixture {
  fakes::CaptureWorld w;
  std::filesystem::path lz4;

  explicit Fixture(double scale = 2) {
    std::filesystem::create_directories(w.captures());
    lz4 = w.captures() / "bg_5.lz4";
    w.session.set({lz4.string(), scale, 0, 0, 150, 100});
    w.session.set_capture_active(true);
    w.windows.add("capture", true);
    EXPECT_TRUE(write_raw_frame(frame(300, 200), std::filesystem::path(lz4).replace_extension("raw")));
  }

  std::vector<std::filesystem::path> pngs() const {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(w.captures())) {
      if (entry.path().extension() == ".png") found.push_back(entry.path());
    }
    return found;
  }
};

TEST(QuickCopyTest, TheCommandParksTheWindowAndAnswersBeforeTheCopy) {
  Fixture f;
  ASSERT_TRUE(quick_capture_copy(f.w.env, {10, 20, 100, 50}));
  EXPECT_EQ(f.w.windows.window("capture")->position, kParked);
  EXPECT_FALSE(f.w.windows.window("capture")->visible);
  EXPECT_EQ(f.w.clipboard.image(), nullptr);
  EXPECT_EQ(f.w.kept_threads(), 1u);

  f.w.session.clear();
  EXPECT_EQ(quick_capture_copy(f.w.env, {0, 0, 1, 1}).error(), "No active capture session");
  EXPECT_FALSE(f.w.windows.exists("capture"));
  EXPECT_EQ(f.w.kept_threads(), 1u);
}

TEST(QuickCopyTest, TheRegionGoesToTheClipboardAndTheHistory) {
  Fixture f;
  f.w.store = std::make_shared<db::Database>(vellum::memory::open(), nullptr);
  ASSERT_TRUE(quick_capture_copy(f.w.env, {10, 20, 100, 50}));
  f.w.run_threads();  // the worker, then the history saver

  const auto image = f.w.clipboard.image();
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width(), 200u);
  ASSERT_EQ(image->height(), 100u);
  EXPECT_EQ(image->data()[0], 20);  // from (20, 40)
  EXPECT_EQ(image->data()[1], 40);
  // The history entry is the one saved below: the clipboard's capture skips the write.
  EXPECT_EQ(f.w.clipboard.hint(platform::Selection::Clipboard), platform::HistoryHint::OwnEntry);
  EXPECT_EQ(f.w.toast_endings(), std::vector<bool>{true});
  EXPECT_FALSE(f.w.windows.exists("capture"));
  EXPECT_FALSE(f.w.session.get());
  EXPECT_EQ(f.w.clock.elapsed(), 50ms);

  const auto history = f.w.store->get_clipboard_history(10, 0, std::nullopt, false);
  ASSERT_EQ(history.size(), 1u);
  const records::ClipboardItem& item = history[0];
  const std::string png = (f.w.captures() / "quick_1700000000050.png").string();
  EXPECT_TRUE(item.id.starts_with("clip_"));
  EXPECT_EQ(item.id.size(), 5u + 36u);
  EXPECT_EQ(item.type, records::ClipboardItemType::Image);
  EXPECT_EQ(item.group, records::ClipboardGroup::Image);
  EXPECT_EQ(item.value, png);
  EXPECT_EQ(item.path, png);
  EXPECT_EQ(item.search, "screenshot 200x100");
  EXPECT_EQ(item.width, 200u);
  EXPECT_EQ(item.height, 100u);
  EXPECT_EQ(item.x, 10);
  EXPECT_EQ(item.y, 20);
  EXPECT_FALSE(item.favorite);

  const auto decoded = imaging::decode_image_file(png);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->width, 200u);
  EXPECT_EQ(decoded->height, 100u);
}

TEST(QuickCopyTest, EveryFailureEndsTheToastAsFailedAndDestroysTheWindow) {
  struct Case {
    const char* what;
    records::Region region;
    std::function<void(Fixture&)> arrange;
  } cases[] = {
      {"origin at the right edge", {150, 0, 10, 10}, [](Fixture&) {}},
      {"origin far beyond", {2'000'000'000, 2'000'000'000, 10, 10}, [](Fixture&) {}},
      {"no frame", {0, 0, 10, 10},
       [](Fixture& f) { std::filesystem::remove(std::filesystem::path(f.lz4).replace_extension("raw")); }},
      {"the clipboard refuses", {0, 0, 10, 10}, [](Fixture& f) { f.w.clipboard.fail_writes("no owner"); }},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.w.store = std::make_shared<db::Database>(vellum::memory::open(), nullptr);
    c.arrange(f);
    ASSERT_TRUE(quick_capture_copy(f.w.env, c.region)) << c.what;
    EXPECT_EQ(f.w.run_threads(), 1) << c.what;  // no history saver
    EXPECT_EQ(f.w.clipboard.image(), nullptr) << c.what;
    EXPECT_EQ(f.w.toast_endings(), std::vector<bool>{false}) << c.what;
    EXPECT_FALSE(f.w.windows.exists("capture")) << c.what;
    EXPECT_FALSE(f.w.session.get()) << c.what;
    EXPECT_TRUE(f.w.store->get_clipboard_history(10, 0, std::nullopt, false).empty()) << c.what;
    EXPECT_TRUE(f.pngs().empty()) << c.what;
  }
}

TEST(QuickCopyTest, WithoutAStoreTheClipboardIsFilledAndNothingSaved) {
  Fixture f;
  ASSERT_TRUE(quick_capture_copy(f.w.env, {0, 0, 0, 0}));
  EXPECT_EQ(f.w.run_threads(), 1);
  ASSERT_TRUE(f.w.clipboard.image());
  EXPECT_EQ(f.w.clipboard.image()->width(), 1u);  // width 0 copies one pixel
  EXPECT_EQ(f.w.clipboard.image()->height(), 1u);
  EXPECT_TRUE(f.pngs().empty());
  EXPECT_EQ(f.w.toast_endings(), std::vector<bool>{true});
}

// The hotkey pressed while the copy runs begins the next capture: the copy
// still lands, but the new capture keeps its window and stays active.
TEST(QuickCopyTest, ACaptureBegunMeanwhileKeepsItsWindow) {
  Fixture f;
  ASSERT_TRUE(quick_capture_copy(f.w.env, {0, 0, 10, 10}));
  f.w.session.begin();
  EXPECT_EQ(f.w.run_threads(), 1);
  EXPECT_TRUE(f.w.clipboard.image());
  EXPECT_TRUE(f.w.windows.exists("capture"));
  EXPECT_TRUE(f.w.session.capture_active());
}

TEST(QuickCopyTest, TheLz4FrameServesOnceTheRawOneIsGone) {
  Fixture f(1);
  const auto raw = std::filesystem::path(f.lz4).replace_extension("raw");
  ASSERT_TRUE(write_capture_file(frame(300, 200), f.lz4));
  std::filesystem::remove(raw);
  ASSERT_TRUE(quick_capture_copy(f.w.env, {290, 190, 100, 100}));
  f.w.run_threads();
  ASSERT_TRUE(f.w.clipboard.image());
  EXPECT_EQ(f.w.clipboard.image()->width(), 10u);  // cut at the edges
  EXPECT_EQ(f.w.clipboard.image()->height(), 10u);
  EXPECT_EQ(f.w.clipboard.image()->data()[0], 290 % 256);
}

// The page shows the "copy" toast and sends no ending of its own: the
// program hands the worker's outcome to the toast (as below), so the toast
// may say "success" only after the clipboard holds the picture.
TEST(QuickCopyTest, TheWorkerEndsThePagesToastOnlyOnceTheClipboardHoldsThePicture) {
  struct Case {
    const char* what;
    records::Region region;
    bool refuse_clipboard;
    const char* status_after;
  } cases[] = {
      {"copied", {10, 20, 100, 50}, false, "success"},
      {"clipboard refuses", {10, 20, 100, 50}, true, "error"},
      {"region outside the frame", {150, 0, 10, 10}, false, "error"},
  };
  for (const Case& c : cases) {
    Fixture f;
    toast::Toasts toasts;
    f.w.env->end_copy_toast = [&toasts](bool copied) { toasts.end("copy", copied); };
    toasts.show(f.w.app, "copy", [](lib::CommandResult) {});
    if (c.refuse_clipboard) f.w.clipboard.fail_writes("no owner");
    std::vector<std::string> status_when_copied;
    const auto watch = f.w.clipboard.watch([&] { status_when_copied.push_back(toasts.state()->status); });

    ASSERT_TRUE(quick_capture_copy(f.w.env, c.region)) << c.what;
    EXPECT_EQ(toasts.state()->status, "loading") << c.what;  // the command answered before the copy
    f.w.run_threads();
    if (c.status_after == std::string("success")) {
      EXPECT_EQ(status_when_copied, std::vector<std::string>{"loading"}) << c.what;
    } else {
      EXPECT_TRUE(status_when_copied.empty()) << c.what;
    }
    EXPECT_EQ(toasts.state()->status, c.status_after) << c.what;
    EXPECT_EQ(toasts.state()->action, "copy") << c.what;
  }
}

// A newer toast (another action begun meanwhile) is not ended by the copy.
TEST(QuickCopyTest, ANewerToastIsLeftAlone) {
  Fixture f;
  toast::Toasts toasts;
  f.w.env->end_copy_toast = [&toasts](bool copied) { toasts.end("copy", copied); };
  toasts.show(f.w.app, "copy", [](lib::CommandResult) {});
  ASSERT_TRUE(quick_capture_copy(f.w.env, {0, 0, 10, 10}));
  toasts.show(f.w.app, "pin", [](lib::CommandResult) {});
  f.w.run_threads();
  ASSERT_TRUE(f.w.clipboard.image());
  EXPECT_EQ(toasts.state(), (records::ToastState{"loading", "pin"}));
}

}  // namespace
}  // namespace mq::capture
