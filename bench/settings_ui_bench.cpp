// settings_ui_bench: how long the hidden settings window takes to show a
// setting changed behind its back. The settings page reads the record again
// when its window gains the focus; the time runs from the page asking to be
// shown and focused until the changed switch shows the new value and the
// page has painted two more frames.
//
//   - the program itself (WebKitGTK) under its own Xvfb and openbox, the
//     setting changed through a command from the main window;
//   - beside it, the same front-end build in Debian's headless Chromium over
//     the fake back end (frontend/test/settings-show-bench.mjs).
//
// p50 and p95 over N shows (20; 3 with --smoke) after the window's first
// show since start, which is reported on its own (it includes the page's
// first paint). Run from a plain build:
//   build/bench/settings_ui_bench [--smoke]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

#include "support/program.hpp"

namespace {

using mq::records::Value;
using mq::testing::Program;
using mq::testing::X11Display;

constexpr double kGoalMs = 300;

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[index];
}

// Runs in the settings page: shows and focuses its own window, then waits
// for the switch to show `want` and for two frames after that.
constexpr const char* kShowAndWait = R"(
const want = arguments[0];
const native = window.__MQ_NATIVE__;
const frame = () => new Promise((r) => requestAnimationFrame(r));
const started = performance.now();
return (async () => {
  await native.invoke("plugin:window|show", { label: "settings" });
  await native.invoke("plugin:window|set_focus", { label: "settings" });
  for (;;) {
    const input = document.querySelector('input[aria-label="enableSound"]');
    if (input && input.checked === want) break;
    if (performance.now() - started > 10000) throw new Error("the new value never showed");
    await frame();
  }
  await frame();
  await frame();
  return performance.now() - started;
})();
)";

struct ProgramRun {
  double first_ms = 0;  // the window's first show since the program started
  std::vector<double> shows_ms;
};

ProgramRun program_shows(int shows) {
  Program program({.binary = MQ_APP, .name = "mq-settings-bench"});
  const auto visible = [&](bool want) {
    return X11Display::wait_until([&] {
      return program.call("plugin:window|is_visible", {{"label", "settings"}}).at("value") == want;
    });
  };
  // The window is made hidden at start; its page renders behind it, after
  // its web process starts, which takes seconds on a busy machine.
  program.in_window("settings");
  if (!X11Display::wait_until(
          [&] {
            return program.driver().execute(
                       "return document.querySelector('input[aria-label=enableSound]') !== null") == true;
          },
          std::chrono::seconds(60))) {
    throw std::runtime_error("the settings page did not render its general panel");
  }
  ProgramRun run;
  for (int i = 0; i <= shows; ++i) {
    program.in_window("main");
    const bool want = !program.call("get_config").at("value").at("enableSound").get<bool>();
    program.call("set_enable_sound", {{"enable", want}});
    program.in_window("settings");
    const double ms = program.driver().execute(kShowAndWait, Value::array({want})).get<double>();
    if (i == 0) {
      run.first_ms = ms;
    } else {
      run.shows_ms.push_back(ms);
    }
    program.call("plugin:window|hide", {{"label", "settings"}});
    if (!visible(false)) throw std::runtime_error("the settings window did not hide");
  }
  return run;
}

std::vector<double> chromium_shows(int shows) {
  const std::string command = "cd '" MQ_FRONTEND_DIR
                              "' && . scripts/ensure-node.sh >/dev/null && "
                              "node test/settings-show-bench.mjs --shows " +
                              std::to_string(shows);
  FILE* pipe = ::popen(("bash -c \"" + command + "\"").c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run the Chromium half");
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = ::pclose(pipe);
  std::istringstream words(out.substr(std::min(out.find("shows-ms"), out.size())));
  std::string label;
  words >> label;
  std::vector<double> samples;
  for (double v; words >> v;) samples.push_back(v);
  if (status != 0 || samples.size() != static_cast<std::size_t>(shows)) {
    throw std::runtime_error("the Chromium run gave " + std::to_string(samples.size()) + " samples:\n" + out);
  }
  return samples;
}

void report(const char* who, const std::vector<double>& samples) {
  const double p50 = percentile(samples, 0.5);
  const double p95 = percentile(samples, 0.95);
  std::printf("%-40s p50 %7.1f ms  p95 %7.1f ms  over %zu shows  (goal < %.0f ms: %s)\n", who, p50, p95, samples.size(),
              kGoalMs, p95 < kGoalMs ? "met" : "not met");
  std::printf("%-40s in order:", "");
  for (const double v : samples) std::printf(" %.0f", v);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  const int shows = smoke ? 3 : 20;
  try {
    const ProgramRun ours = program_shows(shows);
    const std::vector<double> peer = chromium_shows(shows);
    std::printf("hidden settings window shown to a changed setting on screen:\n");
    std::printf("%-40s %7.1f ms (its first paint)\n", "the program's first show after start", ours.first_ms);
    report("the program (WebKitGTK, real back end)", ours.shows_ms);
    report("same build in Chromium (fake back end)", peer);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "settings_ui_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
