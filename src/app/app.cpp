#include "app/app.hpp"

#include <glib-unix.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/capture_services.hpp"
#include "app/expansion_engine.hpp"
#include "app/hotkey_services.hpp"
#include "app/shell_windows.hpp"
#include "app/tray_services.hpp"
#include "base/log.hpp"
#include "commands/table.hpp"
#include "context/app_description.hpp"
#include "expansion/runner.hpp"
#include "lib/app_handle.hpp"
#include "lib/dispatcher.hpp"
#include "lib/log_files.hpp"
#include "lib/panic_log.hpp"
#include "ocr/run.hpp"
#include "paths/paths.hpp"
#include "platform/gtk/desktop.hpp"
#include "platform/process.hpp"
#include "platform/x11/connection.hpp"
#include "platform/libnotify/notifications.hpp"
#include "setup/setup.hpp"
#include "setup/store.hpp"
#include "shell/shell.hpp"
#include "toast/toast.hpp"

// After every other header: Xlib's macros (None, Bool, ...) break them.
#include <gdk/gdkx.h>

namespace mq::app {
namespace {

// The dispatcher as the shell's one command handler.
class DispatchingHandler : public shell::CommandHandler {
 public:
  DispatchingHandler(const lib::CommandTable& table, const lib::Dispatcher& dispatcher)
      : table_(table), dispatcher_(dispatcher) {}

  bool handle(const shell::Invocation& call, shell::Responder& responder) override {
    // Unknown names stay with the shell, which answers "Command <name> not found".
    if (!table_.find(call.name)) return false;
    auto shared = std::make_shared<shell::Responder>(std::move(responder));
    return dispatcher_.dispatch(call.name, call.args, [shared](lib::CommandResult result) {
      shared->answer(std::move(result));
    });
  }

 private:
  const lib::CommandTable& table_;
  const lib::Dispatcher& dispatcher_;
};

// Installing an update hands over to the new image, which waits for this
// process to end: the store closes, then the process exits at once.
[[noreturn]] void end_for_update(lib::SharedState& state) {
  MQ_INFO("mirabelquill_lib", "[App] Update installed, closing the store and exiting");
  if (!state.db.close(std::chrono::seconds(10))) MQ_WARN("mirabelquill_lib", "[App] The store is still in use");
  std::_Exit(0);
}

// How long the store may take to close when the display is lost: the
// program ends within about this much.
constexpr std::chrono::milliseconds kCloseWhenDisplayLost{1500};

gboolean quit_on_signal(gpointer shell) {
  static_cast<shell::Shell*>(shell)->quit(0);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int run(int argc, char** argv) {
  // A person salvaging a damaged store by hand needs no desktop.
  if (argc >= 2 && std::strcmp(argv[1], "--salvage-store") == 0) {
    if (argc != 4) {
      std::fprintf(stderr, "usage: mirabelquill --salvage-store FROM TO\n");
      return 2;
    }
    return setup::salvage_store_by_hand(argv[2], argv[3]);
  }
  lib::install_panic_hook();
  if (auto toolkit = shell::Shell::init_toolkit(argc, argv); !toolkit) {
    std::fprintf(stderr, "MirabelQuill: %s\n", toolkit.error().c_str());
    return 1;
  }
  lib::install_program_log(paths::get_logs_dir());
  bool automation = false;
  for (int i = 1; i < argc; ++i) automation |= std::strcmp(argv[i], "--automation") == 0;

  auto description = context::generate_context_on_own_thread();
  if (!description) lib::panic(description.error());

  lib::SharedState state;
  // The display gone (the X server ended), the toolkit cannot go on: the
  // store closes and the process ends, with the event loop's code when it
  // had ended already.
  std::atomic<int> loop_code{-1};
  platform::x11::end_process_on_loss(gdk_x11_display_get_xdisplay(gdk_display_get_default()),
                                     [&state, &loop_code] {
                                       MQ_WARN("mirabelquill_lib", "[App] The display is gone: closing the store");
                                       if (!state.db.close(kCloseWhenDisplayLost)) {
                                         MQ_WARN("mirabelquill_lib", "[App] The store is still in use");
                                       }
                                       const int code = loop_code.load();
                                       return code < 0 ? 1 : code;
                                     });
  lib::Runtime runtime;
  platform::gtk::GtkSystemTheme theme;
  platform::gtk::GtkSaveDialog save_dialog;
  platform::gtk::GtkOpenDialog open_dialog;
  platform::gtk::XdgFileManager file_manager;
  platform::gtk::GdkMonitors monitors;
  expansion::CodeRunner code_runner;
  toast::Toasts toasts;
  // The rows come once the shell they act on exists, before its loop serves.
  lib::CommandTable table;
  const lib::Dispatcher dispatcher(table, state, runtime);
  DispatchingHandler handler(table, dispatcher);

  shell::Shell shell(*description, handler, {.automation = automation});
  ExpansionEngine& expansion = ExpansionEngine::start(shell, state.db);
  ShellWindows windows(shell);
  // The shell's own data folder (as its "$APPDATA" scope says).
  lib::AppHandle app{windows, shell, runtime, monitors, [&identity = description->identity] {
                       return base::Result<std::filesystem::path, std::string>(
                           std::filesystem::path(g_get_user_data_dir()) / identity.identifier);
                     }};
  state.app = &app;
  commands::ExpansionCommandServices& engine = expansion.command_services();
  ProgramHost host(shell, app, state, engine.search.last_window, file_manager);
  commands::UpdateServices updates{
      .make_updater = program_updater(*description, [&state] { end_for_update(state); }),
      .version = description->identity.version,
      .restart = [&host] { return host.relaunch(); }};
  ProgramCapture capture(app, state.db, engine.search.last_window, expansion.clipboard(), toasts);
  ProgramTray tray(description->identity.version, host, state, shell, updates.make_updater, capture);
  ProgramApplications applications;
  ProgramHotkeys hotkeys({.windows = engine.search.windows,
                          .focus = engine.search.last_window,
                          .last_expanded = engine.last_expanded,
                          .input = engine.keyboard.input,
                          .clipboard = engine.keyboard.clipboard,
                          .app = app,
                          .state = state,
                          .main_thread = shell.main_thread(),
                          .capture = capture});
  commands::OcrServices ocr{ocr::program_engines(platform::system_launcher()), file_manager};
  commands::CommandServices services{state,       theme,  save_dialog, open_dialog, file_manager, hotkeys,
                                     tray,        code_runner, toasts, engine,  updates,
                                     applications.list(), ocr, capture.command_services()};
  table = commands::command_table(services);
  g_unix_signal_add(SIGINT, quit_on_signal, &shell);
  g_unix_signal_add(SIGTERM, quit_on_signal, &shell);

  setup::Services subsystems = setup::program_services(expansion, expansion, tray, hotkeys, applications, capture);
  platform::libnotify::LibnotifyNotifications notices("MirabelQuill");
  subsystems.notifications = &notices;
  const int code = shell.run([&] { setup::setup_app(app, state, subsystems).detach(); });
  MQ_INFO("mirabelquill_lib", "[App] Event loop ended with code {}", code);
  loop_code.store(code);
  expansion.close();
  runtime.stop();
  state.db.close(std::chrono::seconds(10));
  return code;
}

}  // namespace mq::app
