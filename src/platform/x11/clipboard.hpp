// The clipboard on X11: the CLIPBOARD and PRIMARY selections, served and
// read by a thread of its own on a connection of its own.
//
// X has no clipboard store: the application that last copied owns the
// selection and hands its content to each application that pastes, on
// request. So a write keeps the content here and this object's thread
// answers every request for it:
// - targets TARGETS, TIMESTAMP, UTF8_STRING and TEXT (the text as UTF-8),
//   STRING (the text in Latin-1, '?' for other characters) and, when the
//   content has HTML, text/html (UTF-8); any other target is refused;
// - writes not to be recorded also offer "application/x-mirabelquill-own"
//   ("transient" or "recorded"), which this program's capture looks for, and
//   transient ones "x-kde-passwordManagerHint" ("secret"), which other
//   clipboard managers honour;
// - put-back content offers exactly the formats it was read with;
// - content larger than one X request goes in INCR transfers, a piece each
//   time the requestor deletes the last; a requestor that stops taking
//   pieces for `transfer_timeout` is dropped.
// Each request is answered, with the data or a refusal: a requestor waits
// for that answer.
//
// A read asks the owner for UTF8_STRING, then for STRING when refused, and
// takes INCR transfers. No answer within `read_timeout` (for the first answer
// and for each further piece) fails the read; a selection without owner, or
// whose owner refuses both, holds no text. A whole read asks for TARGETS,
// then for each format listed in turn (INCR too), leaving out the
// protocol's targets and our own mark; a format the owner refuses is left
// out, a timeout or more than the read's bound fails the read. The content
// this object owns is read from memory.
//
// Changes of the CLIPBOARD owner come from the XFIXES extension; without it
// `watch` registers callbacks that never fire (and a warning is logged).
//
// Thread-safety: as platform::Clipboard. Calls block on the thread's answer;
// a call from the thread itself (from a change callback) fails.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/clipboard.hpp"

namespace mq::platform::x11 {

class X11Clipboard final : public Clipboard {
 public:
  struct Options {
    std::chrono::milliseconds read_timeout{1000};
    std::chrono::milliseconds transfer_timeout{5000};
  };

  // Connects to `display_name` ($DISPLAY when empty), makes the window that
  // owns and receives selections and starts the thread. Fails when the
  // display cannot be opened.
  static base::Result<std::unique_ptr<X11Clipboard>, std::string> open(const std::string& display_name = {});
  static base::Result<std::unique_ptr<X11Clipboard>, std::string> open(const std::string& display_name,
                                                                       Options options);

  // Stops the thread; selections this object owns lose their content.
  ~X11Clipboard() override;

  TextResult read_text(Selection selection) override;
  Result write(Selection selection, ClipboardContent content) override;
  Result set_image(std::shared_ptr<const RgbaImage> image, HistoryHint hint) override;
  DataResult read_all(Selection selection, std::size_t max_bytes) override;
  PutBackResult put_back(Selection selection, std::optional<SelectionData> saved, HistoryHint hint) override;
  std::unique_ptr<ClipboardWatch> watch(std::function<void()> on_change) override;
  // A delivery is a request for the text (or HTML) answered with it: the
  // requestor has the content once it reads the property, which it does on
  // the answer, before the events the server sent it after the answer.
  std::uint64_t deliveries() override;
  bool wait_for_delivery(std::uint64_t count, std::chrono::milliseconds timeout) override;

 private:
  class Owner;
  explicit X11Clipboard(std::unique_ptr<Owner> owner);

  std::unique_ptr<Owner> owner_;
};

}  // namespace mq::platform::x11
