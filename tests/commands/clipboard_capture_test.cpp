// Recording the clipboard end to end under X: another application (xclip)
// copies, the clipboard's change notice fires, and a driver plays the front
// end's part through the commands, as the clipboard window's listener does.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "commands/clipboard.hpp"
#include "clipboard/clipboard_item.hpp"
#include "db/database.hpp"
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

}  // namespace
}  // namespace mq::commands
