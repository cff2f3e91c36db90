// editor_ui_bench: how long the snippet editor takes to show a large file.
//
// In the running program under its own Xvfb (the UI tests' fixture), with a
// store seeded through the program's commands: a group holding a small file
// and a 100 KB one. Each open shows the small file, then times a click on
// the large one until the code editor has painted its first line (open.js,
// in the page). Beside it, the same build of the page in Debian's headless
// Chromium over the fake back end, measured by the same script
// (chromium.mjs). Goal: p50 < 200 ms.
//
//   build/bench/editor_ui_bench            20 opens
//   build/bench/editor_ui_bench --smoke    3 opens (part of the tests)
#include <fmt/format.h>
#include <signal.h>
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

#include "records/kit.hpp"
#include "support/program.hpp"

namespace {

namespace fs = std::filesystem;
using mq::records::Value;
using mq::testing::Program;
using mq::testing::X11Display;

// Thrown, not exited: the program and its display are ended by their
// owners' destructors as the error leaves main.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

std::string read_text(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// 100 KB in 64-character lines, starting with "BIG".
std::string big_text() {
  std::string text;
  for (int line = 0; text.size() < 100 * 1024; ++line) text += fmt::format("BIG line {:05d} {}\n", line, std::string(48, 'x'));
  return text.substr(0, 100 * 1024);
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5)];
}

std::vector<double> in_program(int opens, const std::string& big) {
  Program program({.binary = MQ_APP,
                   .name = "mq-editor-ui-bench",
                   .width = 1600,
                   .height = 1000,
                   .env = {{"LANG", "C.UTF-8"}, {"LANGUAGE", "en"}}});
  program.in_window("main");
  auto& driver = program.driver();
  const auto call = [&](const std::string& command, Value args) {
    Value answer = program.call(command, std::move(args));
    if (!answer.at("ok").get<bool>()) fail(command + ": " + answer.dump());
    return answer.at("value");
  };
  const std::string root = call("get_root_group", Value::object()).at("key").get<std::string>();
  const std::string group = call("create_group", {{"title", "Bench"}, {"superKey", root}}).at("key").get<std::string>();
  for (const auto& [name, content] : {std::pair{"small.txt", std::string("small file")}, std::pair{"big.txt", big}}) {
    const Value raw = Value{{"public", false},
                            {"description", ""},
                            {"files", Value::array({Value{{"filename", name}, {"content", content}, {"env", "plain"}, {"abbr", ""}}})}};
    call("create_snippet", {{"rawSnippet", mq::records::write_json(raw)}, {"groupId", group}});
  }
  // Reloaded after the script has answered (a reload inside it ends the
  // call); the old page is marked so that only the new one counts.
  driver.execute(
      "localStorage.setItem('mirabelquill-language', '\"en\"'); window.mqOld = true;"
      " setTimeout(() => location.reload(), 50);");
  const auto new_page_shows_group = [&] {
    try {
      return driver
          .execute("return window.mqOld !== true && [...document.querySelectorAll('[role=\"treeitem\"]')]"
                   ".some((r) => r.textContent === 'Bench')")
          .get<bool>();
    } catch (const std::exception&) {
      return false;  // between the pages
    }
  };
  if (!X11Display::wait_until(new_page_shows_group, std::chrono::seconds(60))) fail("the group never showed");
  const std::string measure = read_text(fs::path(MQ_BENCH_DIR) / "open.js");
  std::vector<double> times;
  for (int i = 0; i < opens; ++i) {
    times.push_back(driver.execute("return (" + measure + ")('Bench', 'small.txt', 'big.txt');").get<double>());
  }
  const pid_t pid = program.pid();
  ::kill(pid, SIGTERM);
  X11Display::wait_until([pid] { return ::kill(pid, 0) != 0; }, std::chrono::seconds(10));
  return times;
}

std::vector<double> in_chromium(int opens, const std::string& big) {
  const fs::path input = fs::temp_directory_path() / fmt::format("mq-editor-ui-bench-{}.txt", ::getpid());
  std::ofstream(input) << big;
  const std::string command = fmt::format(
      "cd '{}' && . frontend/scripts/ensure-node.sh >/dev/null && node bench/editor_ui_bench/chromium.mjs {} < '{}'", MQ_SOURCE_DIR,
      opens, input.string());
  FILE* out = ::popen(("bash -c \"" + command + "\"").c_str(), "r");
  if (!out) fail("cannot start the Chromium measurement");
  std::string text;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, out)) text += buffer;
  const int status = ::pclose(out);
  fs::remove(input);
  if (status != 0) fail("the Chromium measurement failed:\n" + text);
  std::vector<double> times;
  const Value answer = Value::parse(text.substr(text.rfind('{')));
  for (const auto& t : answer.at("opens")) times.push_back(t.get<double>());
  return times;
}

int measure(int argc, char** argv) {
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  const int opens = smoke ? 3 : 20;
  const std::string big = big_text();
  const std::vector<double> program = in_program(opens, big);
  const std::vector<double> peer = in_chromium(opens, big);
  std::printf("open a 100 KB snippet to its text painted, %d opens: program p50 %.0f ms, p95 %.0f ms (goal p50 < 200 ms); "
              "Chromium over the fake back end p50 %.0f ms, p95 %.0f ms\n",
              opens, percentile(program, 0.5), percentile(program, 0.95), percentile(peer, 0.5), percentile(peer, 0.95));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return measure(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "editor_ui_bench: %s\n", error.what());
    return 1;
  }
}
