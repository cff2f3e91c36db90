// fillin_ui_bench: how long the fill-in window takes to show a form.
//
// The program runs under its own Xvfb with a snippet of three fields; the
// bench asks for N copy-only expansions of it (`run_copy_only`), each of
// which opens the fill-in window with a request, and cancels each form with
// Escape. The page marks the request's arrival and the second animation
// frame after its form rendered (`performance.mark`); the bench reads the
// marks, so the figure is the page's own: event to form on screen. Beside it,
// the same page and requests in Debian's headless Chromium over the fake back
// end (chromium_side.mjs). One CSV line per side, and the machine's load.
//
// Run from a plain build:  build/bench/fillin_ui_bench [--smoke]
// (--smoke: 3 requests per side, for the test suite; no figure is judged).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "records/kit.hpp"
#include "support/program.hpp"

namespace {

using mq::records::Value;
using mq::testing::Program;
using mq::testing::X11Display;

constexpr const char* kContent =
    "Dear %filltext&name=who%, about %fillarea&name=topic%: %fillmenu&name=tone&opt=warm&opt=formal%";

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[index];
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

Value ok_value(const Value& answer, const char* what) {
  if (answer.at("ok") != true) throw std::runtime_error(std::string(what) + " failed: " + mq::records::write_json(answer));
  return answer.at("value");
}

// The program's side: event to second frame for each request, in ms.
std::vector<double> program_side(int requests) {
  Program program({.binary = MQ_APP, .name = "mq-fillin-ui-bench"});
  program.in_window("fillin");
  ok_value(program.call("set_enable_sound", {{"enable", false}}), "set_enable_sound");
  const Value raw = Value{{"public", false},
                          {"description", "Bench"},
                          {"files", Value::array({Value{
                                        {"filename", "bench.txt"}, {"content", kContent}, {"env", "plain"}, {"abbr", ""}}})}};
  const Value snippet = ok_value(
      program.call("create_snippet", {{"rawSnippet", mq::records::write_json(raw)}, {"groupId", "group_root_id_local"}}),
      "create_snippet");
  const std::string file_key = snippet.at("files").at(0).get<std::string>();
  auto& page = program.driver();
  // The page listens for requests once it is past the readiness gate and
  // mounted: a request sent earlier would be lost.
  if (!X11Display::wait_until([&] { return page.execute("return !!document.querySelector('.mq-fillin-waiting')") == true; },
                              std::chrono::seconds(60))) {
    throw std::runtime_error("the fill-in page did not mount");
  }
  page.execute("performance.clearMarks()");
  std::vector<double> latencies;
  for (int i = 0; i < requests; ++i) {
    ok_value(program.call("run_copy_only", {{"fileKey", file_key}}), "run_copy_only");
    const bool painted = X11Display::wait_until(
        [&] { return page.execute("return performance.getEntriesByName('fillin-painted').length") == i + 1; },
        std::chrono::seconds(120));
    if (!painted) throw std::runtime_error("request " + std::to_string(i + 1) + " never painted its form");
    const Value marks = page.execute(
        "return ['fillin-request', 'fillin-painted'].map(n => performance.getEntriesByName(n)[arguments[0]].startTime)",
        Value::array({i}));
    latencies.push_back(marks.at(1).get<double>() - marks.at(0).get<double>());
    page.execute("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'}))");
    if (!X11Display::wait_until([&] { return page.execute("return !!document.querySelector('.mq-fillin-waiting')") == true; })) {
      throw std::runtime_error("the form of request " + std::to_string(i + 1) + " was not cancelled");
    }
  }
  return latencies;
}

// Runs `argv` and returns what it wrote on its standard output; throws unless it exits 0.
std::string output_of(const std::vector<std::string>& argv) {
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(argv[0] + " failed: " + text);
  return text;
}

// The same page and requests in headless Chromium over the fake back end.
std::vector<double> chromium_side(int requests) {
  const std::string out = output_of(
      {"bash", "-c", "source \"$1/scripts/ensure-node.sh\" >/dev/null && exec node \"$2\" \"$1\" \"$3\"", "bash",
       MQ_FRONTEND_DIR, MQ_CHROMIUM_SIDE, std::to_string(requests)});
  std::vector<double> latencies;
  std::istringstream lines(out);
  for (double v; lines >> v;) latencies.push_back(v);
  if (static_cast<int>(latencies.size()) != requests) throw std::runtime_error("the Chromium side answered: " + out);
  return latencies;
}

void report(const char* side, const std::vector<double>& ms) {
  std::printf("%s,%zu,%.2f,%.2f,%.2f\n", side, ms.size(), percentile(ms, 0.5), percentile(ms, 0.99),
              *std::max_element(ms.begin(), ms.end()));
}

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  const int requests = smoke ? 3 : 50;
  try {
    std::printf("# load average before: %s\n", load_average().c_str());
    const auto ours = program_side(requests);
    const auto chromium = chromium_side(requests);
    std::printf("side,requests,p50_ms,p99_ms,max_ms\n");
    report("mirabelquill (WebKitGTK, Xvfb)", ours);
    report("headless chromium (fake back end)", chromium);
    std::printf("# load average after: %s\n", load_average().c_str());
    std::printf("# goal: p99 < 100 ms for the program: %s\n", percentile(ours, 0.99) < 100 ? "met" : "not met");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fillin_ui_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
