// The expansion engine's latency, in two measures, each as p50 and p99:
//
// 1. The work on one key release that reaches the trigger check, with 1,000
//    triggers in the library: the settings load from a store on disk, the
//    trigger list, the match over both candidates and, on a hit, the Expand
//    action. The foreground application comes from an in-process answer
//    ("no X"), and then from the X server ("X foreground", three round trips
//    to a private Xvfb), as the listener's thread does it.
// 2. Under Xvfb, from the trigger key's release (sent through XTest) to the
//    snippet's text in an xterm's `cat > FILE`, through the real hook,
//    trigger check, executor and X11 layers wired as the program wires them,
//    pauses included; and the part of it the insertion spent in pauses.
//
//   build/bench/trigger_bench           full run
//   build/bench/trigger_bench --smoke   a few rounds, to check it still runs
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "db/database.hpp"
#include "expansion/runner.hpp"
#include "fillin/requests.hpp"
#include "keyboard/executor.hpp"
#include "keyboard/listener.hpp"
#include "keyboard/trigger.hpp"
#include "platform/data_protection.hpp"
#include "platform/x11/clipboard.hpp"
#include "platform/x11/foreground_window.hpp"
#include "platform/x11/record_hook.hpp"
#include "platform/x11/xtest_simulator.hpp"
#include "support/x11_display.hpp"
#include "vellum/vellum.hpp"

namespace mq::keyboard {
namespace {

using Steady = std::chrono::steady_clock;
using Micros = std::chrono::duration<double, std::micro>;

constexpr int kTriggers = 1000;

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(std::string_view why) { throw Failure(std::string(why)); }

void report(std::string_view name, std::vector<double> micros) {
  std::sort(micros.begin(), micros.end());
  auto at = [&](double q) { return micros[std::min(micros.size() - 1, static_cast<std::size_t>(q * micros.size()))]; };
  std::printf("%-44.*s n=%-6zu p50=%9.1f us  p99=%9.1f us\n", static_cast<int>(name.size()), name.data(),
              micros.size(), at(0.50), at(0.99));
  std::fflush(stdout);
}

std::filesystem::path scratch_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "mq-trigger-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) fail("cannot make a scratch folder");
  return pattern;
}

// The system clock, keeping count of the time its callers have spent in
// pauses: the fixed pauses of an insertion, taken off its measured time.
// One thread pauses at a time (the executor's).
class PauseCountingClock : public base::Clock {
 public:
  Instant now() const override { return base::system_clock().now(); }
  void sleep_for(std::chrono::milliseconds duration) override {
    const auto start = Steady::now();
    pause_started_.store(start.time_since_epoch().count());
    base::system_clock().sleep_for(duration);
    paused_.fetch_add((Steady::now() - start).count());
    pause_started_.store(0);
  }
  void run_after(std::chrono::milliseconds delay, std::function<void()> task) override {
    base::system_clock().run_after(delay, std::move(task));
  }
  // The time spent pausing so far, the pause in progress included.
  Steady::duration paused() const {
    const auto started = pause_started_.load();
    const auto ongoing = started == 0 ? Steady::duration::zero()
                                      : Steady::now().time_since_epoch() - Steady::duration(started);
    return Steady::duration(paused_.load()) + ongoing;
  }

 private:
  std::atomic<Steady::rep> paused_{0};
  std::atomic<Steady::rep> pause_started_{0};
};

// A clock a second ahead at every reading, so that no check is debounced.
class LeapingClock : public base::Clock {
 public:
  Instant now() const override { return Instant(std::chrono::seconds(++seconds_)); }
  void sleep_for(std::chrono::milliseconds) override {}
  void run_after(std::chrono::milliseconds, std::function<void()> task) override { task(); }

 private:
  mutable std::atomic<long> seconds_{0};
};

class FixedForeground : public platform::ForegroundWindow {
 public:
  base::Result<platform::ActiveWindow, std::string> active_window() override {
    return platform::ActiveWindow{"XTerm", "xterm", "/usr/bin/xterm", 4242};
  }
};

class DiscardActions : public ActionSender {
 public:
  void send_action(ExecutorAction) override { ++sent; }
  int sent = 0;
};

// A store on disk with the settings saved, and a trigger list of kTriggers
// entries spread over ten groups, a deny list on every other group.
std::shared_ptr<db::Database> open_library(const std::filesystem::path& dir) {
  auto store = vellum::Db::open(dir / "store");
  if (!store) fail(store.error().to_string());
  auto db = std::make_shared<db::Database>(std::move(*store),
                                           std::make_shared<platform::DataProtection>(dir / "secret.key"));
  auto config = db->get_config();
  if (!config) fail(config.error().to_string());
  config->enable_shortcut = true;
  config->enable_need_trigger_key = true;
  config->trigger_keys = {"spacebar", "tab", "period"};
  config->trigger_match_type = "right";
  if (!db->save_config(*config)) fail("cannot save the settings");

  db::TriggerList::Block list;
  for (int i = 0; i < kTriggers; ++i) {
    records::TriggerEntry entry;
    entry.file.key = "file_id_" + std::to_string(i);
    entry.file.filename = "snippet" + std::to_string(i) + ".txt";
    entry.file.content = std::string(1024, 'c');
    entry.file.env = "plain";
    entry.abbr_prefix = ";abbr" + std::to_string(i);
    if (i % 200 < 100) entry.expand_in = {"-", {"gedit", "/usr/bin/firefox"}};
    list.push_back(std::move(entry));
  }
  db->replace_triggers(std::make_shared<const db::TriggerList>(std::move(list)));
  return db;
}

// Part 1: one check per release, with `typed` in the buffer before it.
std::vector<double> time_checks(std::shared_ptr<db::Database> db, platform::ForegroundWindow& foreground,
                                std::string_view typed, int rounds, bool expect_hit) {
  LeapingClock clock;
  DiscardActions actions;
  TypedText text;
  TriggerCheck check(text, foreground, actions, clock);
  check.set_database(std::move(db));
  std::vector<double> micros;
  micros.reserve(static_cast<std::size_t>(rounds));
  for (int i = 0; i < rounds; ++i) {
    text.clear();
    for (const char c : typed) text.apply(DetectorKey::char_key(c));
    const auto start = Steady::now();
    check.check_trigger("␣");
    micros.push_back(Micros(Steady::now() - start).count());
  }
  if ((actions.sent == rounds) != expect_hit) fail("the checks did not do what was measured");
  return micros;
}

// The pieces of the running program that take part in an expansion.
struct Engine {
  Engine(const std::string& display_name, std::shared_ptr<db::Database> database) : db(std::move(database)) {
    auto xtest = platform::x11::XTestSimulator::open(display_name);
    if (!xtest) fail(xtest.error());
    simulator = std::move(*xtest);
    auto selections = platform::x11::X11Clipboard::open(display_name);
    if (!selections) fail(selections.error());
    clipboard = std::move(*selections);
    access = std::make_unique<ClipboardAccess>(*clipboard);
    input = std::make_unique<Input>(*simulator, clock, &type_ahead);
    executor = std::make_unique<Executor>(
        ExecutorServices{*input, *access, sound, runner, fillins, stats, last, clock, &type_ahead});
    foreground = std::make_unique<platform::x11::X11ForegroundWindow>(display_name);
    hook = std::make_unique<platform::x11::RecordHook>(display_name);
    check = std::make_unique<TriggerCheck>(typed, *foreground, *executor, clock, &type_ahead);
    check->set_database(db);
    listener = std::make_unique<Listener>(ListenerServices{*hook, windows, silent, typed, *check, &type_ahead});
  }

  struct Silent : FeedbackSound, stats::ExpansionEvents, hotkey::LastExpandedRecord, window::search::WindowOps,
                  window::LastWindow, shell::EventSink {
    // FeedbackSound
    void play_expansion_sound() override {}
    // stats::ExpansionEvents
    void send_expansion_event(std::string_view, std::uint64_t) override { ++expansions; }
    // hotkey::LastExpandedRecord
    void set_last_expanded(hotkey::LastExpanded) override {}
    // window::search::WindowOps: only "main" exists
    bool has_window(std::string_view label) override { return label == "main"; }
    base::Result<bool, std::string> is_visible(std::string_view) override { return true; }
    Status set_size(std::string_view, double, double) override { return {}; }
    Status center(std::string_view) override { return {}; }
    Status show(std::string_view) override { return {}; }
    Status hide(std::string_view) override { return {}; }
    Status focus(std::string_view) override { return {}; }
    void flush() override {}
    // window::LastWindow
    void save_last_window_pid() override {}
    void restore_focus() override {}
    bool restore_focus_and_wait(std::chrono::milliseconds) override { return true; }
    // shell::EventSink
    void emit(std::string_view, std::string) override {}
    void emit_to(std::string_view, std::string_view, std::string) override {}
    std::atomic<int> expansions{0};
  };

  std::shared_ptr<db::Database> db;
  PauseCountingClock clock;
  Silent silent;
  FeedbackSound& sound = silent;
  stats::ExpansionEvents& stats = silent;
  hotkey::LastExpandedRecord& last = silent;
  window::search::WindowOps& windows = silent;
  expansion::CodeRunner runner;
  fillin::FillInRequests fillins{silent, clock};
  std::unique_ptr<platform::x11::XTestSimulator> simulator;
  std::unique_ptr<platform::x11::X11Clipboard> clipboard;
  std::unique_ptr<ClipboardAccess> access;
  TypeAhead type_ahead;
  std::unique_ptr<Input> input;
  std::unique_ptr<Executor> executor;
  std::unique_ptr<platform::x11::X11ForegroundWindow> foreground;
  std::unique_ptr<platform::x11::RecordHook> hook;
  TypedText typed;
  std::unique_ptr<TriggerCheck> check;
  std::unique_ptr<Listener> listener;
};

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool wait_until(auto done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = Steady::now() + limit;
  while (!done()) {
    if (Steady::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// Part 2: "sig" typed through XTest, then the Space release timed until the
// file ends with the snippet's text.
struct Insertions {
  std::vector<double> total;   // microseconds, pauses included
  std::vector<double> paused;  // microseconds of it spent pausing
};

Insertions time_insertions(testing::X11Display& display, Engine& engine, const std::filesystem::path& file,
                           int rounds) {
  display.spawn({"xterm", "-title", "mq-bench", "-e", "sh", "-c", "stty -icanon; exec cat > '" + file.string() + "'"});
  if (display.run({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^mq-bench$", "windowfocus", "--sync"}) !=
      0) {
    fail("the terminal did not get the focus");
  }
  const std::string snippet = "Best regards";
  auto key = [&](platform::KeyAction action, platform::Key k) {
    if (!engine.simulator->send({action, k})) fail("XTest refused a key");
  };
  Insertions times;
  for (int i = 0; i < rounds; ++i) {
    for (platform::Key k : {platform::Key::KeyS, platform::Key::KeyI, platform::Key::KeyG}) {
      key(platform::KeyAction::Press, k);
      key(platform::KeyAction::Release, k);
    }
    key(platform::KeyAction::Press, platform::Key::Space);
    if (!wait_until([&] { return engine.typed.text() == "sig"; })) fail("the hook did not see the keys");
    const int expansions = engine.silent.expansions.load();
    const auto paused_before = engine.clock.paused();
    const auto start = Steady::now();
    key(platform::KeyAction::Release, platform::Key::Space);
    // Each round writes sig, the Space, four erasing bytes and the snippet.
    const std::size_t expected = static_cast<std::size_t>(i + 1) * (4 + 4 + snippet.size());
    if (!wait_until([&] {
          const std::string text = read_file(file);
          return text.size() >= expected && text.ends_with(snippet);
        })) {
      fail("the snippet did not arrive");
    }
    const auto paused = engine.clock.paused() - paused_before;
    const auto arrived = Steady::now();
    times.total.push_back(Micros(arrived - start).count());
    times.paused.push_back(Micros(paused).count());
    // The insertion's last pauses, the clipboard restore and the debounce.
    if (!wait_until([&] { return engine.silent.expansions.load() > expansions; })) fail("no expansion was counted");
    std::this_thread::sleep_for(kClipboardRestoreDelay + std::chrono::milliseconds(50));
  }
  return times;
}

int run(bool smoke) {
  const auto dir = scratch_dir();
  auto db = open_library(dir);
  const int rounds = smoke ? 20 : 20000;

  FixedForeground fixed;
  const std::string last_abbreviation = ";abbr" + std::to_string(kTriggers - 1);
  report("check, no match, no X", time_checks(db, fixed, "nothing typed matches", rounds, false));
  report("check, last trigger matches, no X", time_checks(db, fixed, "x" + last_abbreviation, rounds, true));

  auto display = std::make_unique<testing::X11Display>();
  {
    platform::x11::X11ForegroundWindow x11_foreground(display->name());
    report("check, last trigger matches, X foreground",
           time_checks(db, x11_foreground, "x" + last_abbreviation, smoke ? 20 : 5000, true));
  }

  // The library of the insertion: one trigger, "sig".
  records::TriggerEntry sig;
  sig.file.key = "file_sig";
  sig.file.content = "Best regards";
  sig.file.env = "plain";
  sig.abbr_prefix = "sig";
  db->replace_triggers(std::make_shared<const db::TriggerList>(db::TriggerList{sig}));
  auto engine = std::make_unique<Engine>(display->name(), db);
  engine->listener->start();
  int status = 0;
  try {
    auto times = time_insertions(*display, *engine, dir / "target.txt", smoke ? 3 : 100);
    report("release to text in the terminal", std::move(times.total));
    report("  of which pauses", std::move(times.paused));
  } catch (const Failure& failure) {
    std::fprintf(stderr, "trigger_bench: %s\n", failure.what());
    status = 1;
  }

  // The hook returns only when its server goes: the other X clients close
  // first, then the server, then the listener with its thread.
  engine->executor.reset();
  engine->access.reset();
  engine->clipboard.reset();
  engine->input.reset();
  engine->simulator.reset();
  display.reset();
  engine.reset();
  std::filesystem::remove_all(dir);
  return status;
}

}  // namespace
}  // namespace mq::keyboard

int main(int argc, char** argv) {
  const bool smoke = argc > 1 && std::string_view(argv[1]) == "--smoke";
  try {
    return mq::keyboard::run(smoke);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "trigger_bench: %s\n", failure.what());
    return 1;
  }
}
