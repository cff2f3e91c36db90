/*
 * Wires the expansion engine together and holds the link that can be cut from under it. Window
 * calls, events and store requests go through `while_open` or `if_open`, which keep the link's
 * mutex shared for the whole call, while `close` takes it exclusively. The engine's constructor
 * opens the X11 services, then hands them up a chain: input and clipboard to the executor, the
 * executor to the trigger check, the trigger check to the listener. The trigger check and the
 * statistics worker receive a getter over the link instead of the store itself.
 */
#include "app/expansion_engine.hpp"

#include <mutex>

#include "base/log.hpp"
#include "keyboard/accessibility.hpp"
#include "platform/x11/clipboard.hpp"
#include "platform/x11/window_activation.hpp"
#include "platform/x11/xtest_simulator.hpp"

namespace mq::app {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::keyboard";
constexpr const char* kClosed = "the program is ending";

// Stand-ins for an X11 service that could not open: every call fails.
class NoSimulator final : public platform::InputSimulator {
 public:
  bool send(platform::SyntheticEvent) override { return false; }
};

// Keeps the reason and copies it into each failing result, so it can be asked any number of times.
class NoClipboard final : public platform::Clipboard {
 public:
  explicit NoClipboard(std::string why) : why_(std::move(why)) {}
  TextResult read_text(platform::Selection) override { return base::unexpected(why_); }
  Result write(platform::Selection, platform::ClipboardContent) override { return base::unexpected(why_); }
  Result set_image(std::shared_ptr<const platform::RgbaImage>, platform::HistoryHint) override {
    return base::unexpected(why_);
  }
  DataResult read_all(platform::Selection, std::size_t) override { return base::unexpected(why_); }
  PutBackResult put_back(platform::Selection, std::optional<platform::SelectionData>, platform::HistoryHint) override {
    return base::unexpected(why_);
  }
  // This call has no error to answer, so it returns a default-made watch and drops the callback,
  // which then never runs.
  std::unique_ptr<platform::ClipboardWatch> watch(std::function<void()>) override {
    return std::make_unique<platform::ClipboardWatch>();
  }

 private:
  std::string why_;
};

class NoActivation final : public platform::WindowActivation {
 public:
  platform::Activation activate_process_window(std::uint32_t) override { return platform::Activation::Refused; }
};

// The opened service, or its stand-in after logging why it is missing.
template <class Service, class Opened, class Fallback>
std::unique_ptr<Service> open_or(std::string_view what, Opened opened, Fallback fallback) {
  if (opened) return std::move(*opened);
  MQ_ERROR(kTarget, "[Keyboard] {} unavailable: {}", what, opened.error());
  return fallback(opened.error());
}

}  // namespace

// The lock covers fetching the pointer, not using it: a caller that got the store before `close`
// shares its ownership afterwards.
std::shared_ptr<db::Database> ProgramLink::store() {
  return while_open([this] { return store_->get(); }, std::shared_ptr<db::Database>());
}

// The exclusive lock is granted only when no shared holder is left. Both pointers are cleared
// under it, so testing `shell_` alone also vouches for `store_`. `windows_` still refers to the
// shell, so it may be used only behind that test.
void ProgramLink::close() {
  std::unique_lock lock(mutex_);
  shell_ = nullptr;
  store_ = nullptr;
}

// `R` is deduced from `closed`, so the fallback value also fixes the return type. The lock is held
// until `call` returns, and std::shared_mutex is not recursive: `call` must not come back into the
// link on the same thread.
template <class F, class R>
R ProgramLink::while_open(F call, R closed) {
  std::shared_lock lock(mutex_);
  if (!shell_) return closed;
  return call();
}

template <class F>
ProgramLink::Status ProgramLink::window_call(F call) {
  return while_open(call, Status(base::unexpected(std::string(kClosed))));
}

// Serves calls without a result, which have no fallback value to give; once closed they vanish
// without a log line.
template <class F>
void ProgramLink::if_open(F call) {
  std::shared_lock lock(mutex_);
  if (shell_) call();
}

bool ProgramLink::has_window(std::string_view label) {
  return while_open([&] { return windows_.has_window(label); }, false);
}

// Unlike `has_window`, which answers false once closed, this reports a cut link as an error,
// distinct from a hidden window.
base::Result<bool, std::string> ProgramLink::is_visible(std::string_view label) {
  return while_open([&] { return windows_.is_visible(label); },
                    base::Result<bool, std::string>(base::unexpected(std::string(kClosed))));
}

ProgramLink::Status ProgramLink::set_size(std::string_view label, double width, double height) {
  return window_call([&] { return windows_.set_size(label, width, height); });
}
ProgramLink::Status ProgramLink::center(std::string_view label) {
  return window_call([&] { return windows_.center(label); });
}
ProgramLink::Status ProgramLink::show(std::string_view label) {
  return window_call([&] { return windows_.show(label); });
}
ProgramLink::Status ProgramLink::hide(std::string_view label) {
  return window_call([&] { return windows_.hide(label); });
}
ProgramLink::Status ProgramLink::focus(std::string_view label) {
  return window_call([&] { return windows_.focus(label); });
}

void ProgramLink::flush() {
  if_open([&] { windows_.flush(); });
}

void ProgramLink::emit(std::string_view event, std::string payload_json) {
  if_open([&] { shell_->emit(event, std::move(payload_json)); });
}

void ProgramLink::emit_to(std::string_view label, std::string_view event, std::string payload_json) {
  if_open([&] { shell_->emit_to(label, event, std::move(payload_json)); });
}

// The static is initialised once, even under concurrent calls. A later call returns the first
// engine and ignores its own arguments.
ExpansionEngine& ExpansionEngine::start(shell::Shell& shell, lib::DbState& store) {
  // Never destroyed: see the header. Reachable from here, so no leak either.
  static ExpansionEngine* const engine = new ExpansionEngine(shell, store);
  return *engine;
}

// Members are built in the order the header declares them, not the order written here, so moving a
// declaration can hand a part a reference to something not yet built. One `type_ahead_` is shared
// by the input, executor, trigger check and listener.
ExpansionEngine::ExpansionEngine(shell::Shell& shell, lib::DbState& store)
    : link_(shell, store),
      simulator_(open_or<platform::InputSimulator>("Input simulation (XTEST)", platform::x11::XTestSimulator::open(),
                                                   [](const std::string&) { return std::make_unique<NoSimulator>(); })),
      clipboard_(open_or<platform::Clipboard>(
          "Clipboard", platform::x11::X11Clipboard::open(),
          [](const std::string& why) { return std::make_unique<NoClipboard>("no clipboard: " + why); })),
      activation_(open_or<platform::WindowActivation>(
          "Window activation", platform::x11::X11WindowActivation::open(),
          [](const std::string&) { return std::make_unique<NoActivation>(); })),
      clipboard_access_(*clipboard_),
      input_(*simulator_, base::system_clock(), &type_ahead_),
      sound_(audio_),
      focus_(foreground_, *activation_, base::system_clock()),
      fillins_(focus_, base::system_clock()),
      stats_(expansion::system_local_clock()),
      executor_(keyboard::ExecutorServices{input_, clipboard_access_, sound_, runner_, fillins_, stats_,
                                           last_expanded_, base::system_clock(), &type_ahead_}),
      trigger_(typed_, foreground_, executor_, base::system_clock(), &type_ahead_),
      listener_(keyboard::ListenerServices{hook_, link_, link_, typed_, trigger_, &type_ahead_}),
      commands_{.keyboard = {input_, clipboard_access_, hook_, listener_, link_},
                .fillin = {link_, focus_, fillins_, clipboard_access_, executor_},
                .search = {link_, focus_, executor_},
                .clipboard_window = {link_, focus_, input_, *clipboard_, base::system_clock()},
                .stats = stats_,
                .last_expanded = last_expanded_} {}

void ExpansionEngine::attach(lib::AppHandle&, lib::DbState&) {
  // The store comes through the link, which the program made over the same
  // state, so that it stops with the link.
  fillins_.set_app_handle(link_);
  // Each call of this getter asks the link afresh, so it answers nullptr after `close`.
  trigger_.set_database([this] { return link_.store(); });
}

std::optional<bool> ExpansionEngine::is_trusted() { return keyboard::is_trusted(hook_); }

void ExpansionEngine::start_listener() { listener_.start(); }

// The given state goes unused: the worker gets a getter over the link, so it holds no reference to
// a store that may go first.
void ExpansionEngine::start_worker(lib::DbState&) {
  stats_.start([this] { return link_.store(); });
}

}  // namespace mq::app
