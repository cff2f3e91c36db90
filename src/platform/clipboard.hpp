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
// Clipboard history tools, this program's own among them, learn from a
// write's `HistoryHint` whether to keep it: the program's passing uses of the
// clipboard (an insertion's paste, the user's clipboard put back after it)
// are kept by none, and a picture the program records in its own history
// itself is skipped by that history's capture only. Where the platform marks
// content with extra formats, reads leave them out.
//
// A selection can also be read whole (`read_all`: every format its owner
// offers, with the bytes of each) and put back later exactly so
// (`put_back`), for as long as nobody else has taken it meanwhile.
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
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "platform/screen.hpp"

namespace mq::platform {

enum class Selection { Clipboard, Primary };

// Who may keep a write in a clipboard history.
enum class HistoryHint {
  Record,     // an ordinary copy: every history keeps it
  OwnEntry,   // this program's history records it by itself; other tools may keep it
  Transient,  // on the clipboard for a moment only: no history keeps it
};

// What a write offers. With `html`, applications that take HTML get it and
// the others get `text`.
struct ClipboardContent {
  explicit ClipboardContent(std::string text, std::optional<std::string> html = std::nullopt,
                            HistoryHint hint = HistoryHint::Record)
      : text(std::move(text)), html(std::move(html)), hint(hint) {}

  std::string text;
  std::optional<std::string> html;
  HistoryHint hint;

  friend bool operator==(const ClipboardContent&, const ClipboardContent&) = default;
};

// A selection's content as its owner offered it: each format (a MIME type
// or an X target name such as "UTF8_STRING") with its bytes. Formats that
// are the protocol's own (the list of formats, timestamps, requests to act)
// are not content and are left out.
struct SelectionFormat {
  std::string name;
  std::string type;  // the type the owner gave the bytes (often `name`)
  int unit = 8;      // bits per item as the owner sent them: 8, 16 or 32
  std::string bytes; // for 16 and 32, the items as this platform's C short and long

  friend bool operator==(const SelectionFormat&, const SelectionFormat&) = default;
};

struct SelectionData {
  std::vector<SelectionFormat> formats;

  std::size_t size() const {
    std::size_t total = 0;
    for (const auto& format : formats) total += format.bytes.size();
    return total;
  }
  const SelectionFormat* find(std::string_view name) const {
    for (const auto& format : formats) {
      if (format.name == name) return &format;
    }
    return nullptr;
  }
  friend bool operator==(const SelectionData&, const SelectionData&) = default;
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
  using DataResult = base::Result<std::optional<SelectionData>, std::string>;
  using PutBackResult = base::Result<bool, std::string>;

  virtual ~Clipboard() = default;

  // The selection's text as UTF-8, or none (see the file comment).
  virtual TextResult read_text(Selection selection) = 0;

  // Takes the selection with `content`.
  virtual Result write(Selection selection, ClipboardContent content) = 0;
  // Takes the clipboard selection with a picture, offered as PNG (encoded
  // when first asked for). It holds no text: reads answer none.
  virtual Result set_image(std::shared_ptr<const RgbaImage> image, HistoryHint hint) = 0;

  // Every format of the selection with its bytes; none when the selection
  // has no owner. Fails when the formats come to more than `max_bytes` in
  // all, or when the owner does not hand one over it offers: a partial
  // copy would pass for the whole.
  virtual DataResult read_all(Selection selection, std::size_t max_bytes) = 0;

  // While this program still holds the selection with the last thing it
  // wrote there, offers `saved` on it (marked with `hint`), or gives the
  // selection up when `saved` is none. Answers false, changing nothing,
  // when another application has taken the selection since.
  virtual PutBackResult put_back(Selection selection, std::optional<SelectionData> saved, HistoryHint hint) = 0;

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
