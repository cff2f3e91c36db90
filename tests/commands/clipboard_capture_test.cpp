// The clipboard end to end under X, through the commands. Recording:
// another application (xclip) copies, the clipboard's change notice fires,
// and a driver plays the front end's part, as the clipboard window's
// listener does. Copying a capture: the editor's PNG or JPEG goes on the
// clipboard, and xclip reads it back as PNG.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/base64.hpp"
#include "commands/capture.hpp"
#include "commands/clipboard.hpp"
#include "clipboard/clipboard_item.hpp"
#include "db/database.hpp"
#include "fakes/capture_world.hpp"
#include "fakes/recording_pointer.hpp"
#include "imaging/decode.hpp"
#include "imaging/jpeg.hpp"
#include "imaging/png.hpp"
#include "platform/x11/clipboard.hpp"
#include "records/kit.hpp"
#include "support/x11_display.hpp"
#include "fakes/vellum/memory_store.hpp"

namespace mq::commands {
namespace {

using records::ClipboardItem;
using records::CommandArgs;
using records::Value;

// The front end's listener: on each change of the clipboard it reads the
// text and asks for an item holding it. One found moves to the top when the
// settings sort automatically; otherwise a new item is inserted.
class CaptureDriver {
 public:
  CaptureDriver(db::Database& db, platform::Clipboard& clipboard) : db_(db), clipboard_(clipboard) {
    worker_ = std::thread([this] { run(); });
    // The notice comes on the clipboard's own thread: hand it over.
    watch_ = clipboard_.watch([this] {
      std::lock_guard lock(mutex_);
      ++pending_;
      wake_.notify_one();
    });
  }
  ~CaptureDriver() {
    watch_.reset();
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    worker_.join();
  }

  // Failures met along the way: a command's error text.
  std::vector<std::string> failures() {
    std::lock_guard lock(mutex_);
    return failures_;
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stopping_ || pending_ > 0; });
      if (stopping_) return;
      --pending_;
      lock.unlock();
      auto failure = capture();
      lock.lock();
      if (failure) failures_.push_back(*failure);
    }
  }

  static CommandArgs args(Value object) { return CommandArgs(std::move(object)); }

  std::optional<std::string> capture() {
    auto text = clipboard_.read_text(platform::Selection::Clipboard);
    if (!text) return text.error();
    if (!*text || (*text)->empty()) return std::nullopt;

    Value query = Value::object();
    query["value"] = **text;
    auto duplicate = find_duplicate_clipboard(db_, args(query));
    if (!duplicate) return duplicate.error();
    if (*duplicate != "null") {
      auto config = get_clipboard_config(db_, args(Value::object()));
      if (!config) return config.error();
      if (!records::read_json<records::ClipboardConfig>(*config)->auto_sort) return std::nullopt;
      Value update = Value::object();
      update["id"] = records::read_json<ClipboardItem>(*duplicate)->id;
      update["updateTime"] = true;
      auto moved = update_clipboard_item(db_, args(update));
      return moved ? std::nullopt : std::optional(moved.error());
    }
    Value insert = Value::object();
    insert["item"] = records::to_value(
        db::new_clipboard_item("copy-" + std::to_string(++items_), records::ClipboardItemType::Text, **text));
    auto inserted = insert_clipboard_item(db_, args(insert));
    return inserted ? std::nullopt : std::optional(inserted.error());
  }

  db::Database& db_;
  platform::Clipboard& clipboard_;
  int items_ = 0;  // worker thread only
  std::mutex mutex_;
  std::condition_variable wake_;
  int pending_ = 0;
  bool stopping_ = false;
  std::vector<std::string> failures_;
  std::unique_ptr<platform::ClipboardWatch> watch_;
  std::thread worker_;
};

class ClipboardCaptureTest : public ::testing::Test {
 protected:
  ClipboardCaptureTest() : db(vellum::memory::open(), nullptr) {
    EXPECT_TRUE(db.clipboard_index().rebuild(db.store()).has_value());  // as at start-up
    auto opened = platform::x11::X11Clipboard::open(display.name());
    if (!opened) throw std::runtime_error(opened.error());
    clipboard = std::move(*opened);
  }

  // Another application copies `text`.
  void copy(const std::string& text) {
    ASSERT_EQ(display.run({"sh", "-c", "printf '%s' '" + text + "' | xclip -i -selection clipboard"}), 0);
  }

  // The values of the history, newest first.
  std::vector<std::string> history() {
    auto page = get_clipboard_history(db, CommandArgs(Value::object()));
    std::vector<std::string> values;
    if (!page) return values;
    const std::vector<ClipboardItem> items = *records::read_json<std::vector<ClipboardItem>>(*page);
    for (const ClipboardItem& item : items) values.push_back(item.value);
    return values;
  }

  testing::X11Display display;
  db::Database db;
  std::unique_ptr<platform::x11::X11Clipboard> clipboard;
};

TEST_F(ClipboardCaptureTest, AValueCopiedAgainIsOneItemMovedToTheTop) {
  CaptureDriver driver(db, *clipboard);
  using Values = std::vector<std::string>;
  copy("hello");
  EXPECT_TRUE(testing::X11Display::wait_until([&] { return history() == Values{"hello"}; }));
  copy("world");
  EXPECT_TRUE(testing::X11Display::wait_until([&] { return history() == Values{"world", "hello"}; }));
  copy("hello");
  EXPECT_TRUE(testing::X11Display::wait_until([&] { return history() == Values{"hello", "world"}; }))
      << ::testing::PrintToString(history());
  EXPECT_EQ(db.get_clipboard_count(std::nullopt, false, std::nullopt), 2u);
  EXPECT_EQ(driver.failures(), std::vector<std::string>{});
}

TEST_F(ClipboardCaptureTest, ACopiedScreenshotIsReadBackAsPng) {
  // The capture commands as the program has them, but for this clipboard.
  fakes::CaptureWorld world;
  const auto env = std::make_shared<capture::Environment>(capture::Environment{
      .app = world.app,
      .grabber = *world.grabber,
      .session = world.session,
      .clock = world.clock,
      .unix_millis = world.env->unix_millis,
      .after = world.env->after,
      .start_thread = world.env->start_thread,
      .focus = world.focus,
      .clipboard = *clipboard,
      .store = world.env->store,
      .end_copy_toast = world.env->end_copy_toast});
  capture::ColorPicker picker{world.grabber, base::system_clock()};
  capture::RunTimeWindows windows{*env};
  capture::GifRecorder gif{*env, windows};
  fakes::RecordingPointer pointer;
  CaptureCommandServices services{*world.grabber, world.session, picker, env, windows, gif, pointer};

  imaging::Image picture = imaging::Image::blank(24, 10, imaging::PixelFormat::Rgba8);
  for (std::size_t i = 0; i < picture.pixels.size(); i += 4) {
    const std::size_t x = i / 4 % 24;
    picture.pixels[i] = x < 12 ? 250 : 0;        // red left half,
    picture.pixels[i + 2] = x < 12 ? 0 : 250;    // blue right half
    picture.pixels[i + 3] = i == 0 ? 64 : 255;  // one translucent pixel
  }
  const auto read_back = [&] {
    const std::string png = display.output_of({"xclip", "-o", "-selection", "clipboard", "-t", "image/png"});
    return imaging::decode_image({reinterpret_cast<const unsigned char*>(png.data()), png.size()});
  };
  const auto copy = [&](const std::vector<unsigned char>& encoded) {
    Value request = Value::object();
    request["base64"] = base::encode_base64(encoded);
    return copy_screenshot_to_clipboard(services, CommandArgs(request));
  };

  ASSERT_EQ(copy(imaging::encode_png(picture.view()).value()).value(), "null");
  const auto png = read_back();
  ASSERT_TRUE(png) << png.error();
  EXPECT_EQ(*png, picture);

  ASSERT_EQ(copy(imaging::encode_jpeg(picture.view()).value()).value(), "null");
  const auto jpeg = read_back();
  ASSERT_TRUE(jpeg) << jpeg.error();
  ASSERT_EQ(std::make_pair(jpeg->width, jpeg->height), std::make_pair(24U, 10U));
  ASSERT_EQ(jpeg->format, imaging::PixelFormat::Rgba8);
  for (std::size_t i = 0; i < jpeg->pixels.size(); i += 4) {
    const std::size_t x = i / 4 % 24;
    if (x == 11 || x == 12) continue;  // JPEG blurs the edge
    SCOPED_TRACE(x);
    EXPECT_NEAR(jpeg->pixels[i], x < 12 ? 250 : 0, 12);
    EXPECT_NEAR(jpeg->pixels[i + 2], x < 12 ? 0 : 250, 12);
    EXPECT_EQ(jpeg->pixels[i + 3], 255);  // JPEG has no alpha: opaque
  }
}

}  // namespace
}  // namespace mq::commands
