// The expansion engine as the program runs it: the X11 input hook, input
// simulator, clipboard, foreground window and window activation; the
// listener, trigger check and executor; the fill-in requests; the focus
// return of the search, clipboard and fill-in windows; the statistics
// worker and the last expansion. It is setup's keyboard and statistics
// service, and gives the command table what the keyboard, fill-in, usage,
// search and clipboard-window rows work with.
//
// The X11 services open their own connections to the display GTK uses
// ($DISPLAY). One that cannot open (a server without XTEST, say) is logged
// and stands in as a service whose every call fails, so the rest of the
// program runs on.
//
// Lifetime: the input hook cannot be stopped, so the listener, and all that
// its thread reaches, lives until the process ends: make the engine with
// `start` and never destroy it. What it reaches of the program's shell and
// store (windows, events to the pages, the open store) goes through a link
// that `close` cuts once the event loop has ended and before the shell and
// the store go; from then on window calls fail, events are dropped, and
// the store reads as closed.
//
// Thread-safety: every member may be called from any thread; the parts
// state their own.
#pragma once

#include <memory>
#include <shared_mutex>

#include "commands/table.hpp"
#include "hotkey/last_expanded.hpp"
#include "keyboard/clipboard.hpp"
#include "keyboard/detector.hpp"
#include "keyboard/executor.hpp"
#include "keyboard/input.hpp"
#include "keyboard/listener.hpp"
#include "keyboard/sound.hpp"
#include "keyboard/trigger.hpp"
#include "lib/state.hpp"
#include "platform/alsa/alsa_output.hpp"
#include "platform/x11/foreground_window.hpp"
#include "platform/x11/record_hook.hpp"
#include "setup/services.hpp"
#include "shell/shell.hpp"
#include "stats/worker.hpp"
#include "window/search/focus_return.hpp"
#include "window/search/shell_window_ops.hpp"

namespace mq::app {

// The shell's windows and events, and the store, until `close`.
class ProgramLink final : public window::search::WindowOps, public shell::EventSink {
 public:
  ProgramLink(shell::Shell& shell, lib::DbState& store) : shell_(&shell), windows_(shell), store_(&store) {}

  // The open store, or nullptr.
  std::shared_ptr<db::Database> store();

  // Waits for the calls in progress, then cuts the link for good.
  void close();

  bool has_window(std::string_view label) override;
  base::Result<bool, std::string> is_visible(std::string_view label) override;
  Status set_size(std::string_view label, double width, double height) override;
  Status center(std::string_view label) override;
  Status show(std::string_view label) override;
  Status hide(std::string_view label) override;
  Status focus(std::string_view label) override;
  void flush() override;
  void emit(std::string_view event, std::string payload_json) override;
  void emit_to(std::string_view label, std::string_view event, std::string payload_json) override;

 private:
  // Runs `call` on the open link, or answers `closed`.
  template <class F, class R>
  R while_open(F call, R closed);
  template <class F>
  Status window_call(F call);
  // Runs `call` on the open link; nothing once closed.
  template <class F>
  void if_open(F call);

  std::shared_mutex mutex_;  // shared by calls, exclusive for close
  shell::Shell* shell_;      // null once closed
  window::search::ShellWindowOps windows_;
  lib::DbState* store_;  // null once closed
};

class ExpansionEngine final : public setup::Keyboard, public setup::Statistics {
 public:
  // Makes the process's engine, which lives until the process ends (see the
  // file comment).
  static ExpansionEngine& start(shell::Shell& shell, lib::DbState& store);

  // Cuts the engine off the shell and the store.
  void close() { link_.close(); }

  commands::ExpansionCommandServices& command_services() { return commands_; }
  platform::Clipboard& clipboard() { return *clipboard_; }

  // setup::Keyboard
  void attach(lib::AppHandle& app, lib::DbState& store) override;
  std::optional<bool> is_trusted() override;
  void start_listener() override;

  // setup::Statistics
  void start_worker(lib::DbState& store) override;

 private:
  ExpansionEngine(shell::Shell& shell, lib::DbState& store);

  ProgramLink link_;

  platform::x11::RecordHook hook_;
  platform::x11::X11ForegroundWindow foreground_;
  std::unique_ptr<platform::InputSimulator> simulator_;
  std::unique_ptr<platform::Clipboard> clipboard_;
  std::unique_ptr<platform::WindowActivation> activation_;
  platform::alsa::AlsaOutput audio_;

  keyboard::ClipboardAccess clipboard_access_;
  keyboard::TypeAhead type_ahead_;
  keyboard::Input input_;
  keyboard::ClipSound sound_;
  expansion::CodeRunner runner_;
  window::search::FocusReturn focus_;
  fillin::FillInRequests fillins_;
  stats::StatsWorker stats_;
  hotkey::LastExpandedSlot last_expanded_;
  keyboard::Executor executor_;
  keyboard::TypedText typed_;
  keyboard::TriggerCheck trigger_;
  keyboard::Listener listener_;

  commands::ExpansionCommandServices commands_;
};

}  // namespace mq::app
