// shell_fixture_app: the real shell with the fixture front end and a small
// command table in place of the program's dispatcher. The UI tests drive it
// through WebKit's WebDriver (--automation); shell_bench runs it with
// --bench N.
//
// Window events are recorded among the calls as ["event", "<kind> <label>"];
// closing "settings" hides it instead, as the program does.
//
// Commands:
//   echo                 {value}: answers the value
//   fixture_emit         {event, payload, label?}: to every window, or to one
//   fixture_open_window  {label, url, external?}: a window made at run time
//   fixture_replace_window {label, url}: in one turn of the loop, asks the
//                        window to close, destroys it and makes a new one
//                        under its label
//   fixture_calls        every call the table received: [[label, name], ...]
//   fixture_from_thread  {value: show|hide|is_visible|native_handle|close, label}:
//                        the Shell's own operation, called from another thread
//   fixture_pid          this process's id
//   fixture_quit         ends the program (exit code 0)
//   first_frame, bench_result  (--bench) the page's first frame and the end
//                        of its echo calls, printed as "first-frame <monotonic
//                        ns>" and "round-trip-ms <ms between successive echoes...>"
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "context/app_description.hpp"
#include "records/json_writer.hpp"
#include "records/kit.hpp"
#include "shell/shell.hpp"

namespace {

namespace base = ::base;
using mq::records::Value;

long long monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

std::string json_of(const Value& v) {
  std::string out;
  mq::records::JsonWriter(out).value(v);
  return out;
}

class FixtureCommands : public mq::shell::CommandHandler {
 public:
  explicit FixtureCommands(bool bench) : bench_(bench) {}
  void attach(mq::shell::Shell& shell) { shell_ = &shell; }

  bool handle(const mq::shell::Invocation& call, mq::shell::Responder& responder) override {
    {
      std::lock_guard lock(mutex_);
      calls_.push_back({call.label, call.name});
      // Between two echoes the answer went to the page and its next call came back.
      if (bench_ && call.name == "echo") echoes_.push_back(monotonic_ns());
    }
    // The arguments the commands below read; a missing one is null.
    const auto arg = [&](const char* key) {
      const Value* v = call.args.find(key);
      return v ? *v : Value();
    };
    Value args = Value::object();
    for (const char* key : {"value", "event", "payload", "label", "url", "external"}) {
      args[key] = arg(key);
    }

    if (call.name == "echo") {
      responder.resolve(json_of(args["value"]));
    } else if (call.name == "fixture_emit") {
      const std::string payload = json_of(args["payload"]);
      if (args["label"].is_string()) {
        shell_->emit_to(args["label"].get<std::string>(), args["event"].get<std::string>(), payload);
      } else {
        shell_->emit(args["event"].get<std::string>(), payload);
      }
      responder.resolve("null");
    } else if (call.name == "fixture_open_window") {
      mq::context::WindowConfig config;
      config.label = args["label"].get<std::string>();
      config.url = args["url"].get<std::string>();
      config.title = "Fixture " + config.label;
      config.size = {480, 320};
      if (args["external"].is_boolean() && args["external"].get<bool>()) {
        config.content = mq::context::WindowContent::External;
      }
      auto made = shell_->create_window(config);
      made ? responder.resolve("null") : responder.reject(made.error());
    } else if (call.name == "fixture_replace_window") {
      mq::context::WindowConfig config;
      config.label = args["label"].get<std::string>();
      config.url = args["url"].get<std::string>();
      config.title = "Fixture " + config.label;
      config.size = {480, 320};
      // The close request leaves the destroy to the loop; the window is gone
      // before then, and the new one must outlive it.
      (void)shell_->close(config.label);
      (void)shell_->destroy(config.label);
      auto made = shell_->create_window(config);
      made ? responder.resolve("null") : responder.reject(made.error());
    } else if (call.name == "fixture_calls") {
      Value out = Value::array();
      std::lock_guard lock(mutex_);
      for (const auto& [label, name] : calls_) out.push_back(Value::array({label, name}));
      responder.resolve(json_of(out));
    } else if (call.name == "fixture_from_thread") {
      std::thread([this, op = args["value"].get<std::string>(), label = args["label"].get<std::string>(),
                   r = std::move(responder)]() mutable {
        r.answer(shell_operation(op, label));
      }).detach();
    } else if (call.name == "fixture_pid") {
      responder.resolve(std::to_string(::getpid()));
    } else if (call.name == "fixture_quit") {
      responder.resolve("null");
      shell_->quit(0);
    } else if (bench_ && call.name == "first_frame") {
      std::printf("first-frame %lld\n", monotonic_ns());
      responder.resolve("null");
    } else if (bench_ && call.name == "bench_result") {
      std::printf("round-trip-ms");
      std::lock_guard lock(mutex_);
      for (std::size_t i = 1; i < echoes_.size(); ++i) {
        std::printf(" %.4f", static_cast<double>(echoes_[i] - echoes_[i - 1]) / 1e6);
      }
      std::printf("\n");
      std::fflush(stdout);
      responder.resolve("null");
      shell_->quit(0);
    } else {
      return false;
    }
    return true;
  }

  // Closing "settings" hides it; every event is recorded.
  bool on_window_event(const mq::shell::WindowEvent& event) {
    static constexpr const char* kKinds[] = {"close-requested", "focus-gained", "focus-lost", "destroyed"};
    {
      std::lock_guard lock(mutex_);
      calls_.push_back({"event", std::string(kKinds[static_cast<int>(event.kind)]) + " " + event.label});
    }
    if (event.kind != mq::shell::WindowEventKind::CloseRequested || event.label != "settings") return false;
    (void)shell_->hide(event.label);
    return true;
  }

 private:
  base::Result<std::string, std::string> shell_operation(const std::string& op, const std::string& label) {
    const auto done = [](mq::shell::ShellResult r) -> base::Result<std::string, std::string> {
      if (!r) return base::unexpected(r.error());
      return std::string("null");
    };
    if (op == "show") return done(shell_->show(label));
    if (op == "hide") return done(shell_->hide(label));
    if (op == "close") return done(shell_->close(label));
    if (op == "is_visible") {
      auto visible = shell_->is_visible(label);
      if (!visible) return base::unexpected(visible.error());
      return std::string(*visible ? "true" : "false");
    }
    if (op == "native_handle") {
      auto handle = shell_->native_handle(label);
      if (!handle) return base::unexpected(handle.error());
      return std::to_string(*handle);
    }
    return base::unexpected("unknown operation " + op);
  }

  bool bench_;
  mq::shell::Shell* shell_ = nullptr;
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> calls_;
  std::vector<long long> echoes_;
};

}  // namespace

int main(int argc, char** argv) {
  if (auto toolkit = mq::shell::Shell::init_toolkit(argc, argv); !toolkit) {
    std::fprintf(stderr, "shell_fixture_app: %s\n", toolkit.error().c_str());
    return 1;
  }
  bool automation = false;
  long bench_rounds = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) automation = true;
    if (std::strcmp(argv[i], "--bench") == 0 && i + 1 < argc) bench_rounds = std::strtol(argv[++i], nullptr, 10);
  }

  auto description = mq::context::generate_context_on_own_thread();
  if (!description) {
    std::fprintf(stderr, "%s\n", description.error().c_str());
    return 101;
  }
  if (bench_rounds > 0) description->windows[0].url = "index.html#/bench?n=" + std::to_string(bench_rounds);

  FixtureCommands commands(bench_rounds > 0);
  mq::shell::Shell shell(*description, commands, {.automation = automation});
  commands.attach(shell);
  shell.set_window_event_handler([&](const mq::shell::WindowEvent& e) { return commands.on_window_event(e); });
  return shell.run();
}
