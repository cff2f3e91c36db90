#include "shell/pending_events.hpp"

#include <algorithm>

#include "base/log.hpp"

namespace mq::shell {
namespace {

constexpr const char* kTarget = "shell::events";

}  // namespace

PendingEvents::PendingEvents(std::string window_label) : PendingEvents(std::move(window_label), Limits{}) {}

PendingEvents::PendingEvents(std::string window_label, Limits limits)
    : label_(std::move(window_label)), limits_(limits) {}

bool PendingEvents::listened(std::string_view name) const { return listened_.contains(name); }

void PendingEvents::keep(std::string name, std::string payload_json, Clock::time_point now) {
  drop_older_than(now - limits_.max_age);
  const auto same = std::count_if(events_.begin(), events_.end(), [&](const Event& e) { return e.name == name; });
  if (static_cast<std::size_t>(same) >= limits_.per_name) {
    const auto oldest = std::find_if(events_.begin(), events_.end(), [&](const Event& e) { return e.name == name; });
    dropped(*oldest, "too many of its kind wait");
    events_.erase(oldest);
  } else if (events_.size() >= limits_.total) {
    dropped(events_.front(), "too many events wait");
    events_.pop_front();
  }
  events_.push_back({std::move(name), std::move(payload_json), now});
  log_drops();
}

std::vector<PendingEvents::Event> PendingEvents::listen(std::string_view name, Clock::time_point now) {
  listened_.emplace(name);
  drop_older_than(now - limits_.max_age);
  std::vector<Event> out;
  const auto split = std::stable_partition(events_.begin(), events_.end(), [&](const Event& e) { return e.name != name; });
  std::move(split, events_.end(), std::back_inserter(out));
  events_.erase(split, events_.end());
  log_drops();
  return out;
}

void PendingEvents::new_document() {
  listened_.clear();
  drop_logged_.clear();
}

void PendingEvents::drop_older_than(Clock::time_point limit) {
  while (!events_.empty() && events_.front().sent < limit) {
    dropped(events_.front(), "it waited too long");
    events_.pop_front();
  }
}

void PendingEvents::dropped(const Event& event, const char* why) {
  if (drop_logged_.insert(event.name).second) unlogged_drops_.emplace_back(event.name, why);
}

void PendingEvents::log_drops() {
  // Last, with the queue whole again: the log line goes to the pages at
  // once, and so may come back here before this call returns.
  std::vector<std::pair<std::string, const char*>> drops;
  drops.swap(unlogged_drops_);
  for (const auto& [name, why] : drops) {
    MQ_WARN(kTarget, "[Events] Dropped {} for window {}, whose page does not listen to it: {}", name, label_, why);
  }
}

}  // namespace mq::shell
