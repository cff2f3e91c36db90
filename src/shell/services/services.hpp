// The shell's own commands: the families pages call as
// "plugin:<family>|<name>" (window, event, fs, path, log, opener,
// clipboard-x), each as far as the front end uses it. The others that the
// permission sets grant (app, image, menu, tray, webview, resources, http,
// notification, global-shortcut, shell) have no use in the pages.
//
// A command runs on the main thread with the calling window, its arguments
// and what the permission check allowed (the scopes that bound paths and
// addresses); it answers through the Responder, at once or from a worker.
// Commands that the permission sets grant but no family implements answer
// "Command <name> not found", like unknown program commands.
//
// Arguments are camelCase JSON members (frontend/BRIDGE.md lists them);
// "label" names the window a window command acts on (the caller when
// missing). Files travel as base64 text.
//
// Thread-safety: main thread only, except the work handed to run_blocking.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "context/permissions.hpp"
#include "context/scope.hpp"
#include "records/command_args.hpp"
#include "shell/bridge.hpp"

namespace mq::shell {

class Window;

struct ShellCall {
  Window& caller;
  std::string command;  // "plugin:window|show"
  records::CommandArgs args;
  context::Allowance allowance;
};

// What the commands reach of the shell.
class ShellHost {
 public:
  virtual ~ShellHost() = default;
  virtual Window* find_window(std::string_view label) = 0;
  virtual std::vector<std::string> window_labels() const = 0;
  // Through the program's close policy, as if the user closed it.
  virtual void request_close(Window& window) = 0;
  virtual EventSink& events() = 0;
  virtual const context::FolderVariables& folders() const = 0;
  // Runs `work` on a worker thread (file access); it answers by itself.
  virtual void run_blocking(std::function<void()> work) = 0;
  // Runs `work` on the main thread (from a worker).
  virtual void post_to_main(std::function<void()> work) = 0;
};

using ShellCommand = std::function<void(ShellCall& call, Responder& responder)>;
using ShellCommands = std::map<std::string, ShellCommand, std::less<>>;

void add_window_commands(ShellCommands& commands, ShellHost& host);
void add_event_commands(ShellCommands& commands, ShellHost& host);
void add_fs_commands(ShellCommands& commands, ShellHost& host);
void add_path_commands(ShellCommands& commands, ShellHost& host);
void add_log_commands(ShellCommands& commands);
void add_opener_commands(ShellCommands& commands);
void add_clipboard_commands(ShellCommands& commands, ShellHost& host);

}  // namespace mq::shell
