// An in-memory clipboard with both selections. The test decides what other
// applications put there (text, HTML, formats with their bytes, or
// nothing) and which calls fail; each call is written to a Journal when one
// is given: "read clipboard", "clipboard = \"text\"", "primary = html
// \"<b>x</b>\"", "read all clipboard", "put back clipboard: 2 formats",
// "put back primary: no owner". Whole reads of text written here answer it
// as UTF8_STRING (and text/html). Watch callbacks run on the thread that
// changed the clipboard.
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
      data_[index(selection)].reset();
      ours_[index(selection)] = false;
    }
    if (selection == platform::Selection::Clipboard) notify();
  }

  // Another application copies `data`, offering its text, if any, as
  // UTF8_STRING.
  void hold_data(platform::Selection selection, platform::SelectionData data) {
    {
      std::lock_guard lock(mutex_);
      const auto* text = data.find("UTF8_STRING");
      held_[index(selection)] =
          text ? std::optional(platform::ClipboardContent(text->bytes)) : std::optional<platform::ClipboardContent>();
      data_[index(selection)] = std::move(data);
      ours_[index(selection)] = false;
    }
    if (selection == platform::Selection::Clipboard) notify();
  }

  // What a selection holds as formats: what was held or put back as such,
  // none for text or nothing.
  std::optional<platform::SelectionData> held_data(platform::Selection selection) const {
    std::lock_guard lock(mutex_);
    return data_[index(selection)];
  }
  platform::HistoryHint hint(platform::Selection selection) const {
    std::lock_guard lock(mutex_);
    return hint_[index(selection)];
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
      hint_[index(selection)] = content.hint;
      held_[index(selection)] = std::move(content);
      data_[index(selection)].reset();
      ours_[index(selection)] = true;
      if (selection == platform::Selection::Clipboard) image_.reset();
    }
    if (selection == platform::Selection::Clipboard) notify();
    return {};
  }

  Result set_image(std::shared_ptr<const platform::RgbaImage> image, platform::HistoryHint hint) override {
    log("clipboard = image " + std::to_string(image->width()) + "x" + std::to_string(image->height()));
    {
      std::lock_guard lock(mutex_);
      if (write_error_) return base::unexpected(*write_error_);
      held_[0].reset();
      data_[0].reset();
      ours_[0] = true;
      hint_[0] = hint;
      image_ = std::move(image);
    }
    notify();
    return {};
  }

  DataResult read_all(platform::Selection selection, std::size_t max_bytes) override {
    log("read all " + name(selection));
    std::lock_guard lock(mutex_);
    if (read_error_) return base::unexpected(*read_error_);
    const std::size_t i = index(selection);
    std::optional<platform::SelectionData> data = data_[i];
    if (!data && held_[i]) {
      data.emplace();
      data->formats.push_back({"UTF8_STRING", "UTF8_STRING", 8, held_[i]->text});
      if (held_[i]->html) data->formats.push_back({"text/html", "text/html", 8, *held_[i]->html});
    }
    if (data && data->size() > max_bytes) return base::unexpected("more than " + std::to_string(max_bytes) + " bytes");
    return data;
  }

  PutBackResult put_back(platform::Selection selection, std::optional<platform::SelectionData> saved,
                         platform::HistoryHint hint) override {
    log("put back " + name(selection) + ": " +
        (saved ? std::to_string(saved->formats.size()) + " formats" : std::string("no owner")));
    {
      std::lock_guard lock(mutex_);
      if (write_error_) return base::unexpected(*write_error_);
      const std::size_t i = index(selection);
      if (!ours_[i]) return false;
      const auto* text = saved ? saved->find("UTF8_STRING") : nullptr;
      held_[i] = text ? std::optional(platform::ClipboardContent(text->bytes)) : std::nullopt;
      data_[i] = std::move(saved);
      hint_[i] = hint;
      if (i == 0) image_.reset();
    }
    if (selection == platform::Selection::Clipboard) notify();
    return true;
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
  std::optional<platform::SelectionData> data_[2];
  bool ours_[2] = {false, false};  // the last write was this program's
  platform::HistoryHint hint_[2] = {platform::HistoryHint::Record, platform::HistoryHint::Record};
  std::optional<std::string> read_error_;
  std::optional<std::string> write_error_;
  std::shared_ptr<const platform::RgbaImage> image_;
  std::map<int, std::function<void()>> watches_;
  int next_watch_ = 0;
};

}  // namespace mq::fakes
