// The events a page has not listened to yet.
//
// A window's page learns of an event only through a listener, and the page
// registers its listeners as it mounts, well after the window was made: an
// event sent to a hidden window that has not loaded yet, or to a page still
// mounting, would otherwise be lost. The shell therefore hands a page an
// event only once that document has said it listens to the event's name;
// until then the event waits here and goes to the page, in the order it was
// sent, when the page listens.
//
// Waiting is bounded: at most `per_name` events of one name (the oldest goes
// first) and `total` in all, none older than `max_age`. Each drop is logged,
// once per name and document: the log is itself sent to the pages, and a
// line per drop would feed itself. The log line is written once the kept
// events are in order again, since it comes straight back as an event:
// `keep` may be called again from inside `keep` or `listen`.
//
// A new document (the page loaded again) has no listeners; the events kept
// for the old one wait for the new one.
//
// Thread-safety: none; the window that owns it uses it on the main thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mq::shell {

class PendingEvents {
 public:
  using Clock = std::chrono::steady_clock;

  struct Limits {
    std::size_t per_name = 64;
    std::size_t total = 1024;
    Clock::duration max_age = std::chrono::seconds(60);
  };

  struct Event {
    std::string name;
    std::string payload_json;
    Clock::time_point sent;
  };

  explicit PendingEvents(std::string window_label);
  PendingEvents(std::string window_label, Limits limits);

  // Whether the current document listens to `name`: its events go straight on.
  bool listened(std::string_view name) const;

  // Keeps an event the document does not listen to yet.
  void keep(std::string name, std::string payload_json, Clock::time_point now);

  // The document listens to `name` from now on: the kept events of that name
  // that are not too old, oldest first, for the caller to deliver.
  std::vector<Event> listen(std::string_view name, Clock::time_point now);

  // The window shows a new document: nothing listens yet.
  void new_document();

  std::size_t size() const { return events_.size(); }

 private:
  void dropped(const Event& event, const char* why);
  void log_drops();
  void drop_older_than(Clock::time_point limit);

  std::string label_;
  Limits limits_;
  std::deque<Event> events_;
  std::set<std::string, std::less<>> listened_;
  std::set<std::string, std::less<>> drop_logged_;
  std::vector<std::pair<std::string, const char*>> unlogged_drops_;
};

}  // namespace mq::shell
