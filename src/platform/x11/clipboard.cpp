#include "platform/x11/clipboard.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <vector>

#include "base/log.hpp"
#include "imaging/png.hpp"
#include "platform/x11/connection.hpp"
#include "platform/x11/event_loop.hpp"

namespace mq::platform::x11 {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::platform::x11";
using SteadyClock = std::chrono::steady_clock;

// Reads rotate over these properties of our window, so that the late answer
// to a read that timed out is not taken for the answer to the next one.
constexpr int kReadProperties = 4;

const std::string kClosed = "the clipboard is closed";
const std::string kTakenMeanwhile = "another application has taken the selection";

// Latin-1 (the X STRING encoding) from UTF-8: '?' for characters above U+00FF
// and for bytes that are not UTF-8.
std::string utf8_to_latin1(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    std::uint32_t code = lead & (0xFF >> (length + 1));
    std::size_t taken = 1;
    while (taken < length && i + taken < utf8.size() && (static_cast<unsigned char>(utf8[i + taken]) & 0xC0) == 0x80) {
      code = (code << 6) | (static_cast<unsigned char>(utf8[i + taken]) & 0x3F);
      ++taken;
    }
    out += (length > 1 && taken == length && code <= 0xFF) ? static_cast<char>(code) : '?';
    i += taken;
  }
  return out;
}

std::string latin1_to_utf8(std::string_view latin1) {
  std::string out;
  out.reserve(latin1.size());
  for (const char c : latin1) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return out;
}

// The change callbacks, shared with the watch handles (which may outlive the
// clipboard). Callbacks run under the lock, so removing one waits for its
// call in progress; the lock is recursive so that a callback may remove
// itself.
class WatchList {
 public:
  std::uint64_t add(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    callbacks_.emplace(next_id_, std::move(callback));
    return next_id_++;
  }

  void remove(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    callbacks_.erase(id);
  }

  void notify() {
    std::lock_guard lock(mutex_);
    std::vector<std::uint64_t> ids;
    for (const auto& [id, callback] : callbacks_) ids.push_back(id);
    for (const std::uint64_t id : ids) {
      const auto it = callbacks_.find(id);
      if (it == callbacks_.end()) continue;  // an earlier callback removed it
      const auto callback = it->second;      // a copy: the callback may remove itself
      callback();
    }
  }

 private:
  std::recursive_mutex mutex_;
  std::map<std::uint64_t, std::function<void()>> callbacks_;
  std::uint64_t next_id_ = 0;
};

class WatchHandle final : public ClipboardWatch {
 public:
  WatchHandle(std::shared_ptr<WatchList> list, std::uint64_t id) : list_(std::move(list)), id_(id) {}
  ~WatchHandle() override { list_->remove(id_); }

 private:
  std::shared_ptr<WatchList> list_;
  std::uint64_t id_;
};

struct Atoms {
  Atom clipboard, targets, timestamp, utf8_string, text, html, incr, plain_utf8, plain, time_property, png;
  // Targets that ask the owner to act or describe the offer, never content.
  Atom multiple, save_targets, delete_target, insert_selection, insert_property;
  // The marks of writes no history keeps (see the header).
  Atom own_mark, password_hint;
  std::array<Atom, kReadProperties> read_properties;
};

// The values of the marks: what the program wrote is named, for whoever
// looks at the clipboard; the password managers' hint has one value.
constexpr std::string_view kOwnEntryMark = "recorded";
constexpr std::string_view kTransientMark = "transient";
constexpr std::string_view kSecretHint = "secret";

struct Property {
  Atom type = 0;
  int unit = 8;
  std::string data;
};

}  // namespace

class X11Clipboard::Owner {
 private:
  // What we hold a selection with: text, a picture whose PNG form is made
  // on the first request and kept while we own it, or another owner's
  // formats put back.
  struct Owned {
    std::shared_ptr<const ClipboardContent> content;
    std::shared_ptr<const RgbaImage> image;
    std::shared_ptr<const std::string> png;
    std::shared_ptr<const SelectionData> saved;
    HistoryHint hint = HistoryHint::Record;
    Time since = 0;  // server time of the ownership
    bool holds_anything() const { return content || image || saved; }
  };

  struct Write {
    Selection selection;
    Owned owned;  // nothing held: give the selection up
    bool only_if_ours = false;
    std::shared_ptr<std::promise<Result>> done;
  };

  // A read of the text (`text_done`) or of every format (`whole_done`).
  struct Read {
    Selection selection = Selection::Clipboard;
    std::shared_ptr<std::promise<TextResult>> text_done;
    std::shared_ptr<std::promise<DataResult>> whole_done;
    std::size_t limit = 0;            // whole reads: bytes in all
    std::deque<Atom> remaining;       // whole reads: formats still to ask for
    SelectionData collected;          // whole reads: the formats so far
    bool listed = false;              // whole reads: the TARGETS answer came
    Atom target = 0;
    Atom property = 0;
    bool incremental = false;
    Atom type = 0;  // of an incremental transfer's pieces
    int unit = 8;
    std::string data;
    SteadyClock::time_point deadline;
  };

  // An INCR transfer of our content to a requestor.
  struct Transfer {
    Window requestor;
    Atom property;
    Atom type;
    std::shared_ptr<const std::string> data;
    std::size_t offset = 0;
    SteadyClock::time_point deadline;
  };

 public:
  static base::Result<std::unique_ptr<Owner>, std::string> open(const std::string& display_name, Options options) {
    MQ_TRY(auto connection, Connection::open(display_name));
    return std::unique_ptr<Owner>(new Owner(std::move(connection), options));
  }


  TextResult read_text(Selection selection) {
    auto done = std::make_shared<std::promise<TextResult>>();
    auto answer = done->get_future();
    if (auto posted = post([this, selection, done] {
          Read read;
          read.selection = selection;
          read.text_done = done;
          reads_.push_back(std::move(read));
          start_reads();
        });
        !posted) {
      return base::unexpected(posted.error());
    }
    try {
      return answer.get();
    } catch (const std::future_error&) {
      return base::unexpected(kClosed);
    }
  }

  Result write(Selection selection, ClipboardContent content) {
    Owned owned;
    owned.hint = content.hint;
    owned.content = std::make_shared<const ClipboardContent>(std::move(content));
    return take(selection, std::move(owned), false);
  }

  Result set_image(std::shared_ptr<const RgbaImage> image, HistoryHint hint) {
    Owned owned;
    owned.image = std::move(image);
    owned.hint = hint;
    return take(Selection::Clipboard, std::move(owned), false);
  }

  DataResult read_all(Selection selection, std::size_t max_bytes) {
    auto done = std::make_shared<std::promise<DataResult>>();
    auto answer = done->get_future();
    if (auto posted = post([this, selection, max_bytes, done] {
          Read read;
          read.selection = selection;
          read.whole_done = done;
          read.limit = max_bytes;
          reads_.push_back(std::move(read));
          start_reads();
        });
        !posted) {
      return base::unexpected(posted.error());
    }
    try {
      return answer.get();
    } catch (const std::future_error&) {
      return base::unexpected(kClosed);
    }
  }

  PutBackResult put_back(Selection selection, std::optional<SelectionData> saved, HistoryHint hint) {
    Owned owned;
    if (saved) owned.saved = std::make_shared<const SelectionData>(std::move(*saved));
    owned.hint = hint;
    auto done = std::make_shared<std::promise<Result>>();
    auto answer = done->get_future();
    if (auto posted = post([this, selection, owned = std::move(owned), done]() mutable {
          awaiting_time_.push_back(Write{selection, std::move(owned), true, done});
          request_server_time();
        });
        !posted) {
      return base::unexpected(posted.error());
    }
    try {
      auto result = answer.get();
      if (!result) {
        if (result.error() == kTakenMeanwhile) return false;
        return base::unexpected(result.error());
      }
      return true;
    } catch (const std::future_error&) {
      return base::unexpected(kClosed);
    }
  }

  std::unique_ptr<ClipboardWatch> watch(std::function<void()> on_change) {
    return std::make_unique<WatchHandle>(watchers_, watchers_->add(std::move(on_change)));
  }

  std::uint64_t deliveries() {
    std::lock_guard lock(deliveries_mutex_);
    return deliveries_;
  }

  bool wait_for_delivery(std::uint64_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(deliveries_mutex_);
    return delivered_.wait_for(lock, timeout, [&] { return deliveries_ > count; });
  }

 private:
  // Takes `selection` with what `owned` holds once the server's time is known.
  Result take(Selection selection, Owned owned, bool only_if_ours) {
    auto done = std::make_shared<std::promise<Result>>();
    auto answer = done->get_future();
    if (auto posted = post([this, selection, owned = std::move(owned), only_if_ours, done]() mutable {
          awaiting_time_.push_back(Write{selection, std::move(owned), only_if_ours, done});
          request_server_time();
        });
        !posted) {
      return base::unexpected(posted.error());
    }
    try {
      return answer.get();
    } catch (const std::future_error&) {
      return base::unexpected(kClosed);
    }
  }

  Owner(std::unique_ptr<Connection> connection, Options options)
      : options_(options), connection_(std::move(connection)), display_(connection_->display()) {
    static const char* names[] = {"CLIPBOARD",
                                  "TARGETS",
                                  "TIMESTAMP",
                                  "UTF8_STRING",
                                  "TEXT",
                                  "text/html",
                                  "INCR",
                                  "text/plain;charset=utf-8",
                                  "text/plain",
                                  "MQ_CLIPBOARD_TIME",
                                  "image/png",
                                  "MULTIPLE",
                                  "SAVE_TARGETS",
                                  "DELETE",
                                  "INSERT_SELECTION",
                                  "INSERT_PROPERTY",
                                  "application/x-mirabelquill-own",
                                  "x-kde-passwordManagerHint",
                                  "MQ_CLIPBOARD_READ0",
                                  "MQ_CLIPBOARD_READ1",
                                  "MQ_CLIPBOARD_READ2",
                                  "MQ_CLIPBOARD_READ3"};
    constexpr std::size_t kNamed = 18;
    static_assert(std::size(names) == kNamed + kReadProperties);
    Atom atoms[std::size(names)];
    XInternAtoms(display_, const_cast<char**>(names), std::size(names), False, atoms);
    atoms_ = {atoms[0],  atoms[1],  atoms[2],  atoms[3],  atoms[4],  atoms[5],  atoms[6],
              atoms[7],  atoms[8],  atoms[9],  atoms[10], atoms[11], atoms[12], atoms[13],
              atoms[14], atoms[15], atoms[16], atoms[17], {}};
    std::copy_n(atoms + kNamed, kReadProperties, atoms_.read_properties.begin());

    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(display_, window_, PropertyChangeMask);
    // Larger content goes in INCR pieces of this size.
    max_piece_ = static_cast<std::size_t>(std::min<long>(XMaxRequestSize(display_) * 4 - 100, 256 * 1024));

    int event_base = 0, error_base = 0, major = 5, minor = 0;
    if (XFixesQueryExtension(display_, &event_base, &error_base) && XFixesQueryVersion(display_, &major, &minor)) {
      XFixesSelectSelectionInput(display_, window_, atoms_.clipboard, XFixesSetSelectionOwnerNotifyMask);
      owner_change_event_ = event_base + XFixesSelectionNotify;
    } else {
      MQ_WARN(kTarget, "[X11] The X server has no XFIXES extension: clipboard changes are not reported");
    }
    XFlush(display_);

    loop_.start({.on_event = [this](XEvent& event) { handle(event); },
                 .on_round_end =
                     [this] {
                       expire(SteadyClock::now());
                       return next_deadline();
                     },
                 .on_end =
                     [this] {
                       if (!connection_->lost()) XDestroyWindow(display_, window_);
                     }});
  }

  base::Result<void, std::string> post(std::function<void()> job) {
    switch (loop_.post(std::move(job))) {
      case EventLoop::Posted::Yes:
        return {};
      case EventLoop::Posted::FromLoopThread:
        return base::unexpected(std::string("the clipboard was called from its own thread"));
      case EventLoop::Posted::Ended:
        break;
    }
    return base::unexpected(kClosed);  // a waiting caller sees a broken promise the same way
  }

  std::optional<SteadyClock::time_point> next_deadline() const {
    std::optional<SteadyClock::time_point> next;
    if (active_read_) next = active_read_->deadline;
    for (const auto& transfer : transfers_) {
      if (!next || transfer.deadline < *next) next = transfer.deadline;
    }
    return next;
  }

  Atom selection_atom(Selection selection) const {
    return selection == Selection::Clipboard ? atoms_.clipboard : XA_PRIMARY;
  }

  Owned* owned(Atom selection) {
    if (selection == atoms_.clipboard) return &owned_[0];
    if (selection == XA_PRIMARY) return &owned_[1];
    return nullptr;
  }

  void handle(XEvent& event) {
    switch (event.type) {
      case SelectionRequest:
        answer_request(event.xselectionrequest);
        return;
      case SelectionClear:
        // Another application took the selection. A clear that arrives after
        // we took it back is stale: the owner decides.
        if (Owned* mine = owned(event.xselectionclear.selection);
            mine && XGetSelectionOwner(display_, event.xselectionclear.selection) != window_) {
          *mine = {};
        }
        return;
      case SelectionNotify:
        if (event.xselection.requestor == window_) on_read_answer(event.xselection);
        return;
      case PropertyNotify:
        on_property(event.xproperty);
        return;
      default:
        if (owner_change_event_ != 0 && event.type == owner_change_event_) watchers_->notify();
        return;
    }
  }

  // --- Writing: taking a selection ----------------------------------------

  // ICCCM wants the real server time for a change of owner: a zero-length
  // append to our own property makes the server send it.
  void request_server_time() {
    if (time_requested_) return;
    XChangeProperty(display_, window_, atoms_.time_property, XA_STRING, 8, PropModeAppend, nullptr, 0);
    time_requested_ = true;
  }

  void take_selections(Time time) {
    time_requested_ = false;
    for (auto& write : awaiting_time_) {
      const Atom selection = selection_atom(write.selection);
      Owned& mine = *owned(selection);
      if (write.only_if_ours && (!mine.holds_anything() || XGetSelectionOwner(display_, selection) != window_)) {
        write.done->set_value(base::unexpected(kTakenMeanwhile));
        continue;
      }
      if (!write.owned.holds_anything()) {
        XSetSelectionOwner(display_, selection, None, time);
        mine = {};
        write.done->set_value(Result{});
        continue;
      }
      XSetSelectionOwner(display_, selection, window_, time);
      if (XGetSelectionOwner(display_, selection) != window_) {
        write.done->set_value(base::unexpected(std::string("the X server did not give us the selection")));
        continue;
      }
      mine = std::move(write.owned);
      mine.since = time;
      write.done->set_value(Result{});
    }
    awaiting_time_.clear();
  }

  // --- Serving our content --------------------------------------------------

  void answer_request(const XSelectionRequestEvent& request) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = display_;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;
    // Clients older than ICCCM 2 name no property: the target stands for it.
    const Atom property = request.property == None ? request.target : request.property;

    ErrorTrap trap(*connection_);
    Owned* mine = owned(request.selection);
    if (mine && mine->holds_anything() && (request.time == CurrentTime || request.time >= mine->since) &&
        serve(request.requestor, property, request.target, *mine)) {
      reply.property = property;
    }
    XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    if (auto synced = trap.sync(); !synced) {
      MQ_DEBUG(kTarget, "[X11] Answering a selection request failed: {}", synced.error());
      drop_transfers_to(request.requestor, property);
    } else if (reply.property != None && mine->content && is_content_target(request.target)) {
      std::lock_guard lock(deliveries_mutex_);
      ++deliveries_;
      delivered_.notify_all();
    }
  }

  bool is_content_target(Atom target) const {
    return target == atoms_.utf8_string || target == atoms_.text || target == XA_STRING || target == atoms_.html;
  }

  // Puts the content as `target` on the requestor's property; false for a
  // target we do not offer.
  bool serve(Window requestor, Atom property, Atom target, Owned& mine) {
    if (target == atoms_.targets) {
      std::vector<long> targets = {static_cast<long>(atoms_.targets), static_cast<long>(atoms_.timestamp)};
      for (const Atom offered : data_targets(mine)) targets.push_back(static_cast<long>(offered));
      if (mine.hint != HistoryHint::Record) targets.push_back(static_cast<long>(atoms_.own_mark));
      if (mine.hint == HistoryHint::Transient && !offers(mine, atoms_.password_hint)) {
        targets.push_back(static_cast<long>(atoms_.password_hint));
      }
      XChangeProperty(display_, requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(targets.data()), static_cast<int>(targets.size()));
      return true;
    }
    if (target == atoms_.timestamp) {
      const long since = static_cast<long>(mine.since);
      XChangeProperty(display_, requestor, property, XA_INTEGER, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&since), 1);
      return true;
    }
    if (target == atoms_.own_mark && mine.hint != HistoryHint::Record) {
      const std::string_view mark = mine.hint == HistoryHint::Transient ? kTransientMark : kOwnEntryMark;
      send(requestor, property, XA_STRING, std::make_shared<const std::string>(mark));
      return true;
    }
    if (target == atoms_.password_hint && mine.hint == HistoryHint::Transient && !offers(mine, target)) {
      send(requestor, property, XA_STRING, std::make_shared<const std::string>(kSecretHint));
      return true;
    }
    if (mine.saved) return serve_saved(requestor, property, target, mine);
    if (mine.image) return serve_image(requestor, property, target, mine);
    const auto& content = mine.content;
    if (target == atoms_.utf8_string || target == atoms_.text) {
      send(requestor, property, atoms_.utf8_string, std::shared_ptr<const std::string>(content, &content->text));
      return true;
    }
    if (target == XA_STRING) {
      send(requestor, property, XA_STRING, std::make_shared<const std::string>(utf8_to_latin1(content->text)));
      return true;
    }
    if (target == atoms_.html && content->html) {
      send(requestor, property, atoms_.html, std::shared_ptr<const std::string>(content, &*content->html));
      return true;
    }
    return false;
  }

  // The content targets `mine` offers, in the order offered.
  std::vector<Atom> data_targets(const Owned& mine) const {
    if (mine.saved) {
      std::vector<Atom> targets;
      for (const auto& format : mine.saved->formats) targets.push_back(atom(format.name));
      return targets;
    }
    if (mine.image) return {atoms_.png};
    std::vector<Atom> targets = {atoms_.utf8_string, atoms_.text, XA_STRING};
    if (mine.content->html) targets.push_back(atoms_.html);
    return targets;
  }

  bool offers(const Owned& mine, Atom target) const {
    return mine.saved && mine.saved->find(atom_name(target)) != nullptr;
  }

  bool serve_saved(Window requestor, Atom property, Atom target, const Owned& mine) {
    const SelectionFormat* format = mine.saved->find(atom_name(target));
    if (format == nullptr) return false;
    const Atom type = atom(format->type);
    if (format->unit == 8) {
      send(requestor, property, type, std::shared_ptr<const std::string>(mine.saved, &format->bytes));
      return true;
    }
    // Lists of atoms or numbers are small: one piece.
    const std::size_t item = format->unit == 16 ? sizeof(short) : sizeof(long);
    if (format->bytes.size() / item * (format->unit / 8) > max_piece_) return false;
    XChangeProperty(display_, requestor, property, type, format->unit, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(format->bytes.data()),
                    static_cast<int>(format->bytes.size() / item));
    return true;
  }

  // The picture's PNG form, made on the first use; null when it cannot be made.
  std::shared_ptr<const std::string> png_of(Owned& mine) {
    if (!mine.png) {
      const RgbaImage& image = *mine.image;
      auto encoded = imaging::encode_png({image.width(), image.height(), imaging::PixelFormat::Rgba8,
                                          std::size_t{image.width()} * 4, image.data()});
      if (!encoded) {
        MQ_ERROR(kTarget, "[X11] The clipboard's picture has no PNG form: {}", encoded.error());
        return nullptr;
      }
      mine.png = std::make_shared<const std::string>(encoded->begin(), encoded->end());
    }
    return mine.png;
  }

  bool serve_image(Window requestor, Atom property, Atom target, Owned& mine) {
    if (target != atoms_.png) return false;
    auto png = png_of(mine);
    if (!png) return false;
    send(requestor, property, atoms_.png, std::move(png));
    return true;
  }

  Atom atom(const std::string& name) const {
    if (const auto it = atoms_by_name_.find(name); it != atoms_by_name_.end()) return it->second;
    const Atom interned = XInternAtom(display_, name.c_str(), False);
    atoms_by_name_.emplace(name, interned);
    return interned;
  }

  // The name of an atom of the server, cached: the answers of whole reads
  // and the requests for put-back formats name them.
  std::string atom_name(Atom atom) const {
    if (const auto it = atom_names_.find(atom); it != atom_names_.end()) return it->second;
    ErrorTrap trap(*connection_);
    char* name = XGetAtomName(display_, atom);
    std::string out = name ? name : "";
    if (name) XFree(name);
    if (!trap.sync()) return {};
    atom_names_.emplace(atom, out);
    return out;
  }

  void send(Window requestor, Atom property, Atom type, std::shared_ptr<const std::string> data) {
    if (data->size() <= max_piece_) {
      XChangeProperty(display_, requestor, property, type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(data->data()), static_cast<int>(data->size()));
      return;
    }
    // INCR: the requestor deletes the property to ask for each piece, so we
    // watch its properties before telling it the size.
    XSelectInput(display_, requestor, PropertyChangeMask);
    const long size = static_cast<long>(data->size());
    XChangeProperty(display_, requestor, property, atoms_.incr, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&size), 1);
    transfers_.push_back({requestor, property, type, std::move(data), 0,
                          SteadyClock::now() + options_.transfer_timeout});
  }

  void send_next_piece(std::vector<Transfer>::iterator transfer) {
    ErrorTrap trap(*connection_);
    const std::size_t length = std::min(max_piece_, transfer->data->size() - transfer->offset);
    XChangeProperty(display_, transfer->requestor, transfer->property, transfer->type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(transfer->data->data() + transfer->offset),
                    static_cast<int>(length));
    transfer->offset += length;
    transfer->deadline = SteadyClock::now() + options_.transfer_timeout;
    const bool finished = length == 0;  // the empty piece ends the transfer
    auto synced = trap.sync();
    if (!finished && synced) return;
    if (!synced) MQ_DEBUG(kTarget, "[X11] A selection transfer failed: {}", synced.error());
    drop_transfers_to(transfer->requestor, transfer->property);
  }

  void drop_transfers_to(Window requestor, Atom property) {
    std::erase_if(transfers_, [&](const Transfer& t) { return t.requestor == requestor && t.property == property; });
    const bool more = std::any_of(transfers_.begin(), transfers_.end(),
                                  [&](const Transfer& t) { return t.requestor == requestor; });
    if (!more) {
      ErrorTrap trap(*connection_);
      XSelectInput(display_, requestor, NoEventMask);
      (void)trap.sync();  // the requestor may be gone
    }
  }

  // --- Reading a selection ----------------------------------------------------

  void start_reads() {
    while (!active_read_ && !reads_.empty()) {
      active_read_ = std::move(reads_.front());
      reads_.pop_front();
      const Atom selection = selection_atom(active_read_->selection);
      const Window owner = XGetSelectionOwner(display_, selection);
      if (owner == None) {
        finish_read(std::optional<std::string>());
      } else if (owner == window_) {
        Owned* mine = owned(selection);
        if (active_read_->whole_done) {
          finish_whole(mine && mine->holds_anything() ? own_data(*mine) : std::optional<SelectionData>());
        } else {
          finish_read(mine && mine->holds_anything() ? own_text(*mine) : std::nullopt);
        }
      } else {
        ask_owner(active_read_->whole_done ? atoms_.targets : atoms_.utf8_string);
      }
    }
  }

  // What we own, as a whole read of another owner would find it.
  std::optional<SelectionData> own_data(Owned& mine) {
    if (mine.saved) return *mine.saved;
    SelectionData data;
    if (mine.image) {
      if (auto png = png_of(mine)) data.formats.push_back({"image/png", "image/png", 8, *png});
      return data;
    }
    const auto& content = *mine.content;
    data.formats.push_back({"UTF8_STRING", "UTF8_STRING", 8, content.text});
    data.formats.push_back({"TEXT", "UTF8_STRING", 8, content.text});
    data.formats.push_back({"STRING", "STRING", 8, utf8_to_latin1(content.text)});
    if (content.html) data.formats.push_back({"text/html", "text/html", 8, *content.html});
    return data;
  }

  std::optional<std::string> own_text(const Owned& mine) const {
    if (mine.content) return mine.content->text;
    if (!mine.saved) return std::nullopt;  // a picture: no text
    for (const char* name : {"UTF8_STRING", "text/plain;charset=utf-8", "STRING"}) {
      if (const SelectionFormat* format = mine.saved->find(name); format && format->unit == 8) {
        return decode(atom(format->type), format->bytes);
      }
    }
    return std::nullopt;
  }

  void ask_owner(Atom target) {
    Read& read = *active_read_;
    read.target = target;
    read.property = atoms_.read_properties[next_read_property_++ % kReadProperties];
    read.incremental = false;
    read.data.clear();
    read.deadline = SteadyClock::now() + options_.read_timeout;
    XDeleteProperty(display_, window_, read.property);
    XConvertSelection(display_, selection_atom(read.selection), target, read.property, window_, CurrentTime);
  }

  // Ends the active read (a whole read fails with the error, or finds no
  // owner with none).
  void finish_read(TextResult result) {
    if (active_read_->whole_done) {
      if (!result) {
        active_read_->whole_done->set_value(base::unexpected(std::move(result).error()));
      } else {
        active_read_->whole_done->set_value(std::optional<SelectionData>());
      }
    } else {
      active_read_->text_done->set_value(std::move(result));
    }
    active_read_.reset();
  }

  void finish_whole(std::optional<SelectionData> data) {
    active_read_->whole_done->set_value(std::move(data));
    active_read_.reset();
  }

  bool is_protocol_target(Atom target) const {
    return target == atoms_.targets || target == atoms_.timestamp || target == atoms_.multiple ||
           target == atoms_.save_targets || target == atoms_.delete_target || target == atoms_.insert_selection ||
           target == atoms_.insert_property || target == atoms_.own_mark || target == None;
  }

  // A whole read takes the next format, or ends when none is left.
  void ask_next_format() {
    Read& read = *active_read_;
    if (read.remaining.empty()) return finish_whole(std::move(read.collected));
    const Atom next = read.remaining.front();
    read.remaining.pop_front();
    ask_owner(next);
  }

  // A whole read's answer for the format it asked for.
  void take_format(Atom type, int unit, std::string data) {
    Read& read = *active_read_;
    if (!read.listed) {
      read.listed = true;
      if (type != XA_ATOM || unit != 32) return finish_read(base::unexpected(std::string("the owner's list of formats is not a list of atoms")));
      const auto* atoms = reinterpret_cast<const long*>(data.data());
      for (std::size_t i = 0; i < data.size() / sizeof(long); ++i) {
        const Atom target = static_cast<Atom>(atoms[i]);
        if (!is_protocol_target(target) &&
            std::find(read.remaining.begin(), read.remaining.end(), target) == read.remaining.end()) {
          read.remaining.push_back(target);
        }
      }
      return ask_next_format();
    }
    read.collected.formats.push_back({atom_name(read.target), atom_name(type), unit, std::move(data)});
    if (read.collected.size() > read.limit) return finish_read(too_large());
    ask_next_format();
  }

  TextResult too_large() const {
    return base::unexpected(fmt::format("the selection holds more than {} bytes", active_read_->limit));
  }

  void on_read_answer(const XSelectionEvent& answer) {
    if (!active_read_ || active_read_->incremental || answer.selection != selection_atom(active_read_->selection) ||
        answer.target != active_read_->target) {
      return;
    }
    if (answer.property == None) {
      if (active_read_->whole_done) {
        // An owner that lists no formats has none to keep; a format it
        // lists and then refuses is one it cannot make (a picture too large
        // for an icon, say), which nobody receives from it either.
        if (!active_read_->listed) {
          finish_read(base::unexpected(std::string("the owner does not list its formats")));
        } else {
          ask_next_format();
          return;
        }
      } else if (answer.target == atoms_.utf8_string) {
        // Refused: old applications offer only STRING.
        ask_owner(XA_STRING);
        return;
      } else {
        finish_read(std::optional<std::string>());
      }
      start_reads();
      return;
    }
    if (answer.property != active_read_->property) return;  // the late answer to an earlier read
    auto property = take_property(active_read_->property);
    if (!property) {
      finish_read(base::unexpected(std::string("the selection's property could not be read")));
    } else if (property->type == atoms_.incr) {
      // The property holds a lower bound of the size.
      if (active_read_->whole_done && property->data.size() >= sizeof(long) &&
          active_read_->collected.size() + static_cast<std::size_t>(*reinterpret_cast<const long*>(property->data.data())) >
              active_read_->limit) {
        finish_read(too_large());
        start_reads();
        return;
      }
      active_read_->incremental = true;  // deleting the property asked for the first piece
      active_read_->deadline = SteadyClock::now() + options_.read_timeout;
      return;
    } else if (active_read_->whole_done) {
      take_format(property->type, property->unit, std::move(property->data));
    } else {
      finish_read(decode(property->type, std::move(property->data)));
    }
    start_reads();
  }

  void on_property(const XPropertyEvent& event) {
    if (event.window != window_) {
      if (event.state != PropertyDelete) return;
      const auto transfer = std::find_if(transfers_.begin(), transfers_.end(), [&](const Transfer& t) {
        return t.requestor == event.window && t.property == event.atom;
      });
      if (transfer != transfers_.end()) send_next_piece(transfer);
      return;
    }
    if (event.atom == atoms_.time_property) {
      if (!awaiting_time_.empty()) take_selections(event.time);
      return;
    }
    if (event.state != PropertyNewValue || !active_read_ || !active_read_->incremental ||
        event.atom != active_read_->property) {
      return;
    }
    auto piece = take_property(event.atom);
    if (!piece) {
      finish_read(base::unexpected(std::string("a piece of the selection could not be read")));
    } else if (piece->data.empty()) {
      if (active_read_->whole_done) {
        active_read_->incremental = false;
        take_format(active_read_->type, active_read_->unit, std::move(active_read_->data));
      } else {
        finish_read(decode(active_read_->type, std::move(active_read_->data)));
      }
    } else {
      if (active_read_->data.empty()) {
        active_read_->type = piece->type;
        active_read_->unit = piece->unit;
      }
      active_read_->data += piece->data;
      active_read_->deadline = SteadyClock::now() + options_.read_timeout;
      if (active_read_->whole_done && active_read_->collected.size() + active_read_->data.size() > active_read_->limit) {
        // The owner's transfer is left to time out at its end.
        finish_read(too_large());
      } else {
        return;
      }
    }
    start_reads();
  }

  // The text of an answer; none when the owner answered with data that is
  // not text (some owners send what they hold whatever was asked for).
  std::optional<std::string> decode(Atom type, std::string data) const {
    if (type == XA_STRING) return latin1_to_utf8(data);
    if (type == atoms_.utf8_string || type == atoms_.text || type == atoms_.plain_utf8 || type == atoms_.plain) {
      return data;
    }
    return std::nullopt;
  }

  // Reads the whole of a property of our window and deletes it.
  std::optional<Property> take_property(Atom name) {
    Property property;
    long offset = 0;  // in 32-bit units
    for (;;) {
      Atom type = None;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* bytes = nullptr;
      if (XGetWindowProperty(display_, window_, name, offset, 1 << 20, True, AnyPropertyType, &type, &format,
                             &items, &after, &bytes) != Success) {
        return std::nullopt;
      }
      property.type = type;
      property.unit = format == 0 ? 8 : format;
      // Format 32 comes as longs in memory; only format 8 carries text.
      const std::size_t length = format == 8 ? items : format == 16 ? items * sizeof(short) : items * sizeof(long);
      if (bytes != nullptr) {
        property.data.append(reinterpret_cast<const char*>(bytes), length);
        XFree(bytes);
      }
      if (after == 0) return property;
      offset += static_cast<long>(items * static_cast<unsigned long>(format) / 32);
    }
  }

  void expire(SteadyClock::time_point now) {
    if (active_read_ && now >= active_read_->deadline) {
      XDeleteProperty(display_, window_, active_read_->property);
      finish_read(base::unexpected(fmt::format("the owner of the selection did not answer within {} ms",
                                               options_.read_timeout.count())));
      start_reads();
    }
    std::vector<std::pair<Window, Atom>> stalled;
    for (const auto& transfer : transfers_) {
      if (now >= transfer.deadline) stalled.emplace_back(transfer.requestor, transfer.property);
    }
    for (const auto& [requestor, property] : stalled) {
      MQ_DEBUG(kTarget, "[X11] Dropping a selection transfer the requestor stopped taking");
      drop_transfers_to(requestor, property);
    }
  }

  const Options options_;
  std::unique_ptr<Connection> connection_;
  Display* display_;
  Atoms atoms_{};
  Window window_ = 0;
  std::size_t max_piece_ = 0;
  int owner_change_event_ = 0;
  const std::shared_ptr<WatchList> watchers_ = std::make_shared<WatchList>();

  // The thread's own state.
  std::array<Owned, 2> owned_;  // CLIPBOARD, PRIMARY
  std::vector<Write> awaiting_time_;
  bool time_requested_ = false;
  std::deque<Read> reads_;
  std::optional<Read> active_read_;
  unsigned next_read_property_ = 0;
  mutable std::map<Atom, std::string> atom_names_;
  mutable std::map<std::string, Atom> atoms_by_name_;
  std::vector<Transfer> transfers_;

  std::mutex deliveries_mutex_;  // guards deliveries_
  std::condition_variable delivered_;
  std::uint64_t deliveries_ = 0;

  // Last, so that its thread has ended before the state it uses goes.
  EventLoop loop_{*connection_, kTarget, "[X11] The clipboard lost its connection to the X server"};
};

base::Result<std::unique_ptr<X11Clipboard>, std::string> X11Clipboard::open(const std::string& display_name) {
  return open(display_name, Options{});
}

base::Result<std::unique_ptr<X11Clipboard>, std::string> X11Clipboard::open(const std::string& display_name,
                                                                            Options options) {
  MQ_TRY(auto owner, Owner::open(display_name, options));
  return std::unique_ptr<X11Clipboard>(new X11Clipboard(std::move(owner)));
}

X11Clipboard::X11Clipboard(std::unique_ptr<Owner> owner) : owner_(std::move(owner)) {}

X11Clipboard::~X11Clipboard() = default;

Clipboard::TextResult X11Clipboard::read_text(Selection selection) { return owner_->read_text(selection); }

Clipboard::Result X11Clipboard::write(Selection selection, ClipboardContent content) {
  return owner_->write(selection, std::move(content));
}

Clipboard::Result X11Clipboard::set_image(std::shared_ptr<const RgbaImage> image, HistoryHint hint) {
  return owner_->set_image(std::move(image), hint);
}

Clipboard::DataResult X11Clipboard::read_all(Selection selection, std::size_t max_bytes) {
  return owner_->read_all(selection, max_bytes);
}

Clipboard::PutBackResult X11Clipboard::put_back(Selection selection, std::optional<SelectionData> saved,
                                                HistoryHint hint) {
  return owner_->put_back(selection, std::move(saved), hint);
}

std::unique_ptr<ClipboardWatch> X11Clipboard::watch(std::function<void()> on_change) {
  return owner_->watch(std::move(on_change));
}

std::uint64_t X11Clipboard::deliveries() { return owner_->deliveries(); }

bool X11Clipboard::wait_for_delivery(std::uint64_t count, std::chrono::milliseconds timeout) {
  return owner_->wait_for_delivery(count, timeout);
}

}  // namespace mq::platform::x11
