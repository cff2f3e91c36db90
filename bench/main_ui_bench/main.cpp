// main_ui_bench: what the main window costs a user with a large library.
//
// A store is seeded before each start through the store layer: 100 groups,
// some nested, and N snippets in the group "Big". Then, in the running
// program under its own Xvfb (the UI tests' fixture):
//
//   - cold start, over R starts: from the program's process start to its
//     first frame (the readiness gate's first paint) and to the first group
//     node painted in the tree;
//   - opening "Big": the time until its list shows (all N loaded);
//   - scrolling that list to its end, one page per animation frame: the
//     longest gap between two frames.
//
// The same page in Debian's headless Chromium over the fake back end, with a
// library of the same shape and the same in-page measurement (scroll.js), is
// measured beside it (chromium.mjs). Goals: start to first node p50 < 1.5 s;
// longest frame gap <= 50 ms.
//
//   build/bench/main_ui_bench            N = 10,000, R = 5
//   build/bench/main_ui_bench --smoke    N = 300, R = 1 (part of the tests)
#include <fmt/format.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "db/library_reads.hpp"
#include "records/kit.hpp"
#include "records/library.hpp"
#include "support/program.hpp"

namespace {

namespace fs = std::filesystem;
using mq::records::Value;
using mq::testing::Program;
using mq::testing::X11Display;

// Thrown, not exited: the program, its display and its driver are ended by
// their owners' destructors as the error leaves main.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

template <class R>
auto check(R result, const char* what) {
  if (!result) fail(std::string(what) + ": " + result.error().to_string());
  if constexpr (!std::is_void_v<typename R::value_type>) return std::move(result).value();
}

std::string key(const char* prefix, int i) { return fmt::format("{}{:08d}-0000-4000-8000-000000000000", prefix, i); }

mq::records::Group group(std::string key, std::string parent, std::string title) {
  mq::records::Group g = mq::db::new_root_group("");
  g.key = std::move(key);
  g.super_key = std::move(parent);
  g.title = std::move(title);
  return g;
}

// 100 groups: "Big" with `snippets` snippets, and areas of four topics, one
// topic with four of its own.
void seed(const fs::path& home, int snippets) {
  auto db = check(mq::db::Database::open(home / ".local/share/com.mirabelquill/db"), "open the store");
  const std::string root = check(mq::db::create_root_group(*db), "root group");
  std::vector<mq::records::Group> groups;
  groups.push_back(group(key("group_id_", 0), root, "Big"));
  std::vector<std::string> top = {groups[0].key};
  for (int i = 1; groups.size() < 100; ++i) {
    const std::string area = key("group_id_", static_cast<int>(groups.size()));
    groups.push_back(group(area, root, fmt::format("Area {}", i)));
    top.push_back(area);
    const std::size_t at = groups.size() - 1;
    for (int j = 1; j <= 4 && groups.size() < 100; ++j) {
      const std::string topic = key("group_id_", static_cast<int>(groups.size()));
      groups.push_back(group(topic, area, fmt::format("Topic {}.{}", i, j)));
      groups[at].children.push_back(topic);
    }
  }
  for (int i = 0; i < snippets; ++i) {
    mq::records::File f;
    f.key = key("file_id_", i);
    f.super_key = key("snippet_id_", i);
    f.filename = fmt::format("reply{}.txt", i);
    f.content = fmt::format("Dear customer, about order {}", i);
    f.env = "plain";
    f.abbr = fmt::format("r{}", i);
    f.valid = mq::records::kFileLive;
    mq::records::Snippet s;
    s.key = f.super_key;
    s.super_key = groups[0].key;
    s.description = fmt::format("Reply {}", i);
    s.files = {f.key};
    s.created_at = s.updated_at = "2024-01-01T00:00:00.000000000+00:00";
    check(db->put_raw(f.key, mq::records::write_json(f)), "file");
    check(db->put_raw(s.key, mq::records::write_json(s)), "snippet");
    groups[0].children.push_back(s.key);
  }
  for (const auto& g : groups) check(db->put_raw(g.key, mq::records::write_json(g)), "group");
  mq::records::Group root_group = *check(mq::db::get_root_group(*db), "root");
  root_group.children = top;
  check(db->put_raw(root, mq::records::write_json(root_group)), "root");
}

// When the process started, in Unix milliseconds (from /proc, to a clock tick).
double process_start_epoch_ms(pid_t pid) {
  std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22; ++i) fields >> field;  // field 22: starttime, in ticks since boot
  const double ticks = std::stod(field);
  // The boot instant on the wall clock: now less the time since boot.
  timespec real{}, boot{};
  clock_gettime(CLOCK_REALTIME, &real);
  clock_gettime(CLOCK_BOOTTIME, &boot);
  const double boot_ms = static_cast<double>(real.tv_sec - boot.tv_sec) * 1000.0 +
                         static_cast<double>(real.tv_nsec - boot.tv_nsec) / 1e6;
  return boot_ms + ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5)];
}

std::string read_text(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Start {
  double first_frame_ms = 0;
  double first_node_ms = 0;
  Value list;  // scroll.js's answer
};

Start run_once(int snippets, bool measure_list) {
  Program program({.binary = MQ_APP,
                   .name = "mq-main-ui-bench",
                   .width = 1600,
                   .height = 1000,
                   .prepare = [snippets](const fs::path& home) { seed(home, snippets); },
                   .env = {{"LANG", "C.UTF-8"}, {"LANGUAGE", "en"}}});
  program.in_window("main");
  auto& driver = program.driver();
  // Opening and scrolling 10^4 rows is one script; a loaded machine needs more than the default 30 s.
  driver.set_script_timeout(std::chrono::minutes(5));
  const auto page = [&](const std::string& body) { return driver.execute(body); };
  if (!X11Display::wait_until([&] { return page("return performance.getEntriesByName('mq-first-group-node').length > 0").get<bool>(); },
                              std::chrono::seconds(60))) {
    fail("the tree never showed a group");
  }
  const pid_t pid = program.pid();
  const double started = process_start_epoch_ms(pid);
  const Value marks = page(
      "const paint = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint')"
      " ?? performance.getEntriesByType('paint')[0];"
      "return [performance.timeOrigin + (paint ? paint.startTime : NaN),"
      " performance.timeOrigin + performance.getEntriesByName('mq-first-group-node')[0].startTime];");
  Start start;
  start.first_frame_ms = marks.at(0).is_number() ? marks.at(0).get<double>() - started : -1;
  start.first_node_ms = marks.at(1).get<double>() - started;
  if (measure_list) {
    const std::string measure = read_text(fs::path(MQ_BENCH_DIR) / "scroll.js");
    start.list = page("return (" + measure + ")('Big');");
  }
  // Ended here while the display is still there, as the UI tests do.
  ::kill(pid, SIGTERM);
  X11Display::wait_until([pid] { return ::kill(pid, 0) != 0; }, std::chrono::seconds(10));
  return start;
}

Value chromium(int snippets) {
  const std::string command = fmt::format(
      "cd '{}' && . frontend/scripts/ensure-node.sh >/dev/null && node bench/main_ui_bench/chromium.mjs {}", MQ_SOURCE_DIR,
      snippets);
  FILE* out = ::popen(("bash -c \"" + command + "\"").c_str(), "r");
  if (!out) fail("cannot start the Chromium measurement");
  std::string text;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, out)) text += buffer;
  if (::pclose(out) != 0) fail("the Chromium measurement failed:\n" + text);
  return Value::parse(text.substr(text.rfind('{')));
}

}  // namespace

int measure(int argc, char** argv) {
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  const int snippets = smoke ? 300 : 10000;
  const int starts = smoke ? 1 : 5;

  std::vector<double> frame_ms, node_ms;
  Value list;
  for (int i = 0; i < starts; ++i) {
    Start s = run_once(snippets, i == 0);
    frame_ms.push_back(s.first_frame_ms);
    node_ms.push_back(s.first_node_ms);
    if (i == 0) list = s.list;
    std::printf("start %d: first frame %.0f ms, first group node %.0f ms\n", i + 1, s.first_frame_ms, s.first_node_ms);
  }
  // The program's figures first: they stand even when the peer fails.
  std::printf("cold start (process start to ...), %d starts: first frame p50 %.0f ms, first group node p50 %.0f ms "
              "(goal < 1500 ms), max %.0f ms\n",
              starts, percentile(frame_ms, 0.5), percentile(node_ms, 0.5), *std::max_element(node_ms.begin(), node_ms.end()));
  std::printf("program: open a group of %d snippets %.0f ms; scroll it to the end, one page per frame: longest frame gap "
              "%.1f ms over %d frames (goal <= 50 ms)\n",
              snippets, list.at("loadMs").get<double>(), list.at("maxGapMs").get<double>(), list.at("frames").get<int>());
  std::fflush(stdout);
  const Value peer = chromium(snippets);
  std::printf("Chromium over the fake back end: open %.0f ms; longest frame gap %.1f ms over %d frames\n",
              peer.at("loadMs").get<double>(), peer.at("maxGapMs").get<double>(), peer.at("frames").get<int>());
  if (list.at("lastRow").get<std::string>().empty()) fail("the list's last row is missing after the scroll");
  return 0;
}

int main(int argc, char** argv) {
  try {
    return measure(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "main_ui_bench: %s\n", error.what());
    return 1;
  }
}
