// The system clipboard: reading and writing text, writing HTML with a plain
// text alternative, and a notice whenever the clipboard changes hands.
//
// Two selections are exposed. `Clipboard` is what "copy" and "paste" mean
// to users. `Primary` is the text last selected with the mouse; X terminals
// paste it on Shift+Insert where toolkit applications paste the clipboard,
// so whoever pastes with that chord sets both. A platform without a primary
// selection treats it as always empty and accepts writes to it silently.
//
// Reads answer the selection's text, or none when it holds no text (empty,
// an image or a file list only, or an owner that does not answer in time);
// a failure of the reading itself is an error. A write makes this program
// the selection's owner until another application takes it: the content
// stays available to others for as long as the Clipboard object lives.
//
// The change notice is for the clipboard selection only, and fires for every
// new owner, this program included.
//
// Thread-safety: every member may be called from any thread except from
// inside a change callback, which runs on the clipboard's own thread and must
// hand its work elsewhere.
#pragma once

#include <chrono>
#include <cstdint>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/result.hpp"
#include "platform/screen.hpp"

namespace mq::platform {

enum class Selection { Clipboard, Primary };

// What a write offers. With `html`, applications that take HTML get it and
// the others get `text`.
struct ClipboardContent {
  explicit ClipboardContent(std::string text, std::optional<std::string> html = std::nullopt)
      : text(std::move(text)), html(std::move(html)) {}

  std::string text;
  std::optional<std::string> html;

  friend bool operator==(const ClipboardContent&, const ClipboardContent&) = default;
};

// Keeps a change callback registered; destroying it unregisters the callback
// and waits for a call in progress on another thread to return.
class ClipboardWatch {
 public:
  virtual ~ClipboardWatch() = default;
};

class Clipboard {
 public:
  using Result = base::Result<void, std::string>;
  using TextResult = base::Result<std::optional<std::string>, std::string>;

  virtual ~Clipboard() = default;

  // The selection's text as UTF-8, or none (see the file comment).
  virtual TextResult read_text(Selection selection) = 0;

  // Takes the selection with `content`.
  virtual Result write(Selection selection, ClipboardContent content) = 0;
  // Takes the clipboard selection with a picture, offered as PNG (encoded
  // when first asked for). It holds no text: reads answer none.
  virtual Result set_image(std::shared_ptr<const RgbaImage> image) = 0;

  // Calls `on_change` after each change of the clipboard selection's owner,
  // on the clipboard's own thread.
  virtual std::unique_ptr<ClipboardWatch> watch(std::function<void()> on_change) = 0;

  // How many times another application has been handed the text this
  // program owns (a paste there is one), in either selection; stays 0 where
  // the platform does not tell.
  virtual std::uint64_t deliveries() { return 0; }
  // Waits until deliveries() is past `count`, up to `timeout`; whether it
  // got there. Answers false at once where the platform does not tell.
  virtual bool wait_for_delivery(std::uint64_t count, std::chrono::milliseconds timeout) {
    (void)count;
    (void)timeout;
    return false;
  }
};

}  // namespace mq::platform
