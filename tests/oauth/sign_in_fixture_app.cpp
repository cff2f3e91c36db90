// oauth_sign_in_fixture_app: the real shell, the fixture front end and the
// program's sign-in rows (open_github_oauth, open_gitee_oauth and the code
// exchanges) with get_config, over a store in the home folder, for the
// sign-in's UI test. Both providers' web bases are the address given with
// --web-base (a loopback server of the test), the client secrets the text
// given with --client-secret. The program's log goes to its usual folder.
// fixture_pid answers this process's id, fixture_quit ends it (exit code 0).
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "app/shell_windows.hpp"
#include "commands/config.hpp"
#include "commands/table.hpp"
#include "context/app_description.hpp"
#include "lib/app_handle.hpp"
#include "lib/dispatcher.hpp"
#include "lib/log_files.hpp"
#include "paths/paths.hpp"
#include "setup/store.hpp"
#include "shell/shell.hpp"

namespace {

using namespace mq;

class Dispatching : public shell::CommandHandler {
 public:
  Dispatching(const lib::CommandTable& table, const lib::Dispatcher& dispatcher)
      : table_(table), dispatcher_(dispatcher) {}
  bool handle(const shell::Invocation& call, shell::Responder& responder) override {
    if (!table_.find(call.name)) return false;
    auto shared = std::make_shared<shell::Responder>(std::move(responder));
    return dispatcher_.dispatch(call.name, call.args,
                                [shared](lib::CommandResult result) { shared->answer(std::move(result)); });
  }

 private:
  const lib::CommandTable& table_;
  const lib::Dispatcher& dispatcher_;
};

// The sign-in places its window by its parent, never by the monitors.
class NoMonitors : public platform::Monitors {
 public:
  std::optional<platform::Monitor> under_cursor() override { return std::nullopt; }
  base::Result<std::vector<platform::Monitor>, std::string> all() override {
    return std::vector<platform::Monitor>{};
  }
  std::optional<std::pair<double, double>> cursor() override { return std::nullopt; }
};

}  // namespace

int main(int argc, char** argv) {
  if (auto toolkit = shell::Shell::init_toolkit(argc, argv); !toolkit) {
    std::fprintf(stderr, "oauth_sign_in_fixture_app: %s\n", toolkit.error().c_str());
    return 1;
  }
  bool automation = false;
  oauth::OAuthSettings settings;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) automation = true;
    if (std::strcmp(argv[i], "--web-base") == 0 && i + 1 < argc) {
      settings.github_web_base = settings.gitee_web_base = argv[++i];
    }
    if (std::strcmp(argv[i], "--client-secret") == 0 && i + 1 < argc) {
      settings.client.github_client_secret = settings.client.gitee_client_secret = argv[++i];
    }
  }
  settings.client.github_client_id = "0123456789abcdef0123";
  settings.client.gitee_client_id = "feed";
  settings.client.gitee_redirect_uri = settings.gitee_web_base + "/callback";
  lib::install_program_log(paths::get_logs_dir());

  auto description = context::generate_context_on_own_thread();
  if (!description) {
    std::fprintf(stderr, "%s\n", description.error().c_str());
    return 101;
  }
  auto store = setup::open_store(paths::get_db_path());
  if (!store) {
    std::fprintf(stderr, "oauth_sign_in_fixture_app: cannot open the store\n");
    return 1;
  }
  lib::SharedState state;
  state.db.manage(std::move(store).value());
  lib::Runtime runtime(2);
  lib::CommandTable table;
  commands::register_oauth_commands(table, settings);
  const auto autostart = autostart::AutostartEntry::for_this_process();
  table.add({"get_config", lib::Mode::Sync, {lib::StateParam::Db}, {},
             [&autostart](const lib::CommandContext& context, const records::CommandArgs& args) {
               return commands::get_config(context.db(), autostart, args);
             }});
  shell::Shell* running = nullptr;
  table.add({"fixture_pid", lib::Mode::Sync, {}, {}, [](const lib::CommandContext&, const records::CommandArgs&) {
               return lib::CommandResult(std::to_string(::getpid()));
             }});
  table.add({"fixture_quit", lib::Mode::Sync, {}, {},
             [&running](const lib::CommandContext&, const records::CommandArgs&) {
               running->quit(0);
               return lib::CommandResult(std::string("null"));
             }});
  const lib::Dispatcher dispatcher(table, state, runtime);
  Dispatching handler(table, dispatcher);

  shell::Shell shell(*description, handler, {.automation = automation});
  running = &shell;
  app::ShellWindows windows(shell);
  NoMonitors monitors;
  lib::AppHandle app{windows, shell, runtime, monitors};
  state.app = &app;
  const int code = shell.run();
  runtime.stop();
  state.db.close(std::chrono::seconds(10));
  return code;
}
