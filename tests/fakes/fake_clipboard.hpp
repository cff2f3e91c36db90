// An in-memory clipboard with both selections. The test decides what other
// applications put there (text, HTML, or an image, which is no text) and
// which calls fail; each call is written to a Journal when one is given:
//   "read clipboard", "clipboard = \"text\"", "primary = html \"<b>x</b>\"".
// Watch callbacks run on the thread that changed the clipboard.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "fakes/journal.hpp"
#include "platform/clipboard.hpp"

namespace mq::fakes {

class FakeClipboard : public platform::Clipboard {
 public:
  explicit FakeClipboard(Journal* journal = nullptr) : journal_(journal) {}

  // Another application copies: the selection holds `content`, or no text
  // at all (an image, say) when it is none.
  void hold(platform::Selection selection, std::optional<platform::ClipboardContent> content) {
    {
      std::lock_guard lock(mutex_);
      held_[index(selection)] = std::move(content);
    }
    if (selection == platform::Selection::Clipboard) notify();
  }

  std::optional<platform::ClipboardContent> held(platform::Selection selection) const {
    std::lock_guard lock(mutex_);
    return held_[index(selection)];
  }

  // Every later read (write) fails with `error`; none makes them work again.
  void fail_reads(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    read_error_ = std::move(error);
  }
  void fail_writes(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    write_error_ = std::move(error);
  }

  TextResult read_text(platform::Selection selection) override {
    log("read " + name(selection));
    std::lock_guard lock(mutex_);
    if (read_error_) return base::unexpected(*read_error_);
    const auto& content = held_[index(selection)];
    if (!content) return std::optional<std::string>();
    return std::optional(content->text);
  }

  Result write(platform::Selection selection, platform::ClipboardContent content) override {
    log(name(selection) + " = " + (content.html ? "html \"" + *content.html + "\"" : "\"" + content.text + "\""));
    {
      std::lock_guard lock(mutex_);
      if (write_error_) return base::unexpected(*write_error_);
      held_[index(selection)] = std::move(content);
      if (selection == platform::Selection::Clipboard) image_.reset();
    }
    if (selection == platform::Selection::Clipboard) notify();
    return {};
  }

  Result set_image(std::shared_ptr<const platform::RgbaImage> image) override {
    log("clipboard = image " + std::to_string(image->width()) + "x" + std::to_string(image->height()));
    {
      std::lock_guard lock(mutex_);
      if (write_error_) return base::unexpected(*write_error_);
      held_[0].reset();
      image_ = std::move(image);
    }
    notify();
    return {};
  }
  // The picture set last, none once text was written.
  std::shared_ptr<const platform::RgbaImage> image() const {
    std::lock_guard lock(mutex_);
    return image_;
  }

  std::unique_ptr<platform::ClipboardWatch> watch(std::function<void()> on_change) override {
    std::lock_guard lock(mutex_);
    const int id = next_watch_++;
    watches_.emplace(id, std::move(on_change));
    return std::make_unique<Watch>(*this, id);
  }

 private:
  class Watch : public platform::ClipboardWatch {
   public:
    Watch(FakeClipboard& clipboard, int id) : clipboard_(clipboard), id_(id) {}
    ~Watch() override {
      std::lock_guard lock(clipboard_.mutex_);
      clipboard_.watches_.erase(id_);
    }

   private:
    FakeClipboard& clipboard_;
    int id_;
  };

  static std::size_t index(platform::Selection selection) { return selection == platform::Selection::Clipboard ? 0 : 1; }
  static std::string name(platform::Selection selection) {
    return selection == platform::Selection::Clipboard ? "clipboard" : "primary";
  }

  void log(const std::string& entry) {
    if (journal_ != nullptr) journal_->add(entry);
  }

  void notify() {
    std::map<int, std::function<void()>> watches;
    {
      std::lock_guard lock(mutex_);
      watches = watches_;
    }
    for (auto& [id, callback] : watches) callback();
  }

  Journal* journal_;
  mutable std::mutex mutex_;
  std::optional<platform::ClipboardContent> held_[2];
  std::optional<std::string> read_error_;
  std::optional<std::string> write_error_;
  std::shared_ptr<const platform::RgbaImage> image_;
  std::map<int, std::function<void()>> watches_;
  int next_watch_ = 0;
};

}  // namespace mq::fakes
