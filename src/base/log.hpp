// Logging facade: leveled lines with a target naming the module that emits
// them ("vellum::tree", "mirabelquill_lib::setup"), fanned out to sinks.
//
// The program installs its sinks (console, rotating files) at start-up; tests
// install a CaptureSink to look at what was logged. With no sink installed
// nothing is enabled and a disabled line costs one relaxed atomic load; lines
// above MQ_LOG_MAX_LEVEL are not compiled at all.
//
// Thread-safety: every function here may be called from any thread. Sinks are
// called under a shared lock, concurrently from the logging threads, so a sink
// must be thread-safe itself; it must not log.
#pragma once

#include <fmt/format.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#ifndef MQ_LOG_MAX_LEVEL
#define MQ_LOG_MAX_LEVEL 5
#endif

namespace base::log {

enum class Level : int { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_name(Level level);

struct Record {
  Level level;
  std::string_view target;
  std::string_view message;
};

class Sink {
 public:
  virtual ~Sink() = default;
  virtual void write(const Record& record) = 0;
};

void add_sink(std::shared_ptr<Sink> sink);
void remove_sink(const std::shared_ptr<Sink>& sink);

// The level above which lines are dropped, for targets without a rule of
// their own. Defaults to Info.
void set_max_level(Level level);
// A rule for a target and its sub-modules: "vellum" covers "vellum" and
// "vellum::tree" but not "vellumx". The longest matching rule wins.
void set_target_level(std::string target_prefix, Level level);
void clear_target_levels();

bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string_view message);

// Keeps every line it receives; for tests.
class CaptureSink : public Sink {
 public:
  struct Line {
    Level level;
    std::string target;
    std::string message;
  };
  void write(const Record& record) override;
  std::vector<Line> lines() const;
  // True when some line at `level` has exactly this message.
  bool contains(Level level, std::string_view message) const;

 private:
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
};

// Installs a CaptureSink and opens the given level for every target for the
// scope's lifetime; restores the previous levels afterwards.
class ScopedCapture {
 public:
  explicit ScopedCapture(Level level = Level::Trace);
  ~ScopedCapture();
  ScopedCapture(const ScopedCapture&) = delete;
  ScopedCapture& operator=(const ScopedCapture&) = delete;
  CaptureSink& sink() { return *sink_; }

 private:
  std::shared_ptr<CaptureSink> sink_;
  Level previous_level_;
};

Level max_level();

}  // namespace base::log

#define MQ_LOG(level, target, ...)                                                 \
  do {                                                                             \
    if constexpr (static_cast<int>(level) <= MQ_LOG_MAX_LEVEL) {                   \
      if (::base::log::enabled(level, target))                                     \
        ::base::log::write(level, target, ::fmt::format(__VA_ARGS__));             \
    }                                                                              \
  } while (0)

#define MQ_ERROR(target, ...) MQ_LOG(::base::log::Level::Error, target, __VA_ARGS__)
#define MQ_WARN(target, ...) MQ_LOG(::base::log::Level::Warn, target, __VA_ARGS__)
#define MQ_INFO(target, ...) MQ_LOG(::base::log::Level::Info, target, __VA_ARGS__)
#define MQ_DEBUG(target, ...) MQ_LOG(::base::log::Level::Debug, target, __VA_ARGS__)
#define MQ_TRACE(target, ...) MQ_LOG(::base::log::Level::Trace, target, __VA_ARGS__)
