#include "base/log.hpp"

#include <algorithm>
#include <atomic>
#include <shared_mutex>

namespace base::log {
namespace {

struct TargetRule {
  std::string prefix;
  Level level;
};

struct Registry {
  std::shared_mutex mutex;
  std::vector<std::shared_ptr<Sink>> sinks;
  Level default_level = Level::Info;
  std::vector<TargetRule> rules;
  // The most verbose level any line could pass with, Off without sinks: the
  // one value the fast path reads.
  std::atomic<int> ceiling{0};

  void update_ceiling() {
    int c = 0;
    if (!sinks.empty()) {
      c = static_cast<int>(default_level);
      for (const auto& r : rules) c = std::max(c, static_cast<int>(r.level));
    }
    ceiling.store(c, std::memory_order_relaxed);
  }
};

Registry& registry() {
  // Never destroyed: lines may be logged from threads that outlive main().
  static Registry* r = new Registry();
  return *r;
}

bool covers(std::string_view prefix, std::string_view target) {
  if (!target.starts_with(prefix)) return false;
  return target.size() == prefix.size() || target.substr(prefix.size()).starts_with("::");
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Off: return "OFF";
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "?";
}

void add_sink(std::shared_ptr<Sink> sink) {
  auto& r = registry();
  std::unique_lock lock(r.mutex);
  r.sinks.push_back(std::move(sink));
  r.update_ceiling();
}

void remove_sink(const std::shared_ptr<Sink>& sink) {
  auto& r = registry();
  std::unique_lock lock(r.mutex);
  std::erase(r.sinks, sink);
  r.update_ceiling();
}

void set_max_level(Level level) {
  auto& r = registry();
  std::unique_lock lock(r.mutex);
  r.default_level = level;
  r.update_ceiling();
}

Level max_level() {
  auto& r = registry();
  std::shared_lock lock(r.mutex);
  return r.default_level;
}

void set_target_level(std::string target_prefix, Level level) {
  auto& r = registry();
  std::unique_lock lock(r.mutex);
  std::erase_if(r.rules, [&](const TargetRule& rule) { return rule.prefix == target_prefix; });
  r.rules.push_back({std::move(target_prefix), level});
  r.update_ceiling();
}

void clear_target_levels() {
  auto& r = registry();
  std::unique_lock lock(r.mutex);
  r.rules.clear();
  r.update_ceiling();
}

bool enabled(Level level, std::string_view target) {
  auto& r = registry();
  if (static_cast<int>(level) > r.ceiling.load(std::memory_order_relaxed)) return false;
  std::shared_lock lock(r.mutex);
  Level limit = r.default_level;
  size_t best = 0;
  for (const auto& rule : r.rules) {
    if (covers(rule.prefix, target) && rule.prefix.size() + 1 > best) {
      best = rule.prefix.size() + 1;
      limit = rule.level;
    }
  }
  return level <= limit && level != Level::Off;
}

void write(Level level, std::string_view target, std::string_view message) {
  auto& r = registry();
  std::shared_lock lock(r.mutex);
  const Record record{level, target, message};
  for (const auto& sink : r.sinks) sink->write(record);
}

void CaptureSink::write(const Record& record) {
  std::lock_guard lock(mutex_);
  lines_.push_back({record.level, std::string(record.target), std::string(record.message)});
}

std::vector<CaptureSink::Line> CaptureSink::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

bool CaptureSink::contains(Level level, std::string_view message) const {
  std::lock_guard lock(mutex_);
  return std::any_of(lines_.begin(), lines_.end(),
                     [&](const Line& l) { return l.level == level && l.message == message; });
}

ScopedCapture::ScopedCapture(Level level)
    : sink_(std::make_shared<CaptureSink>()), previous_level_(max_level()) {
  set_max_level(level);
  add_sink(sink_);
}

ScopedCapture::~ScopedCapture() {
  remove_sink(sink_);
  set_max_level(previous_level_);
}

}  // namespace base::log
