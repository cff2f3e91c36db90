// plugin:log|log: pages write to the program's log, at levels numbered
// 1 trace, 2 debug, 3 info, 4 warn, 5 error, under the target "webview".
#include "base/log.hpp"
#include "shell/services/call_args.hpp"

namespace mq::shell {

void add_log_commands(ShellCommands& commands) {
  commands["plugin:log|log"] = [](ShellCall& call, Responder& responder) {
    const auto level = read_arg<int>(call, responder, "level");
    if (!level) return;
    const auto message = read_arg<std::string>(call, responder, "message");
    if (!message) return;
    if (*level < 1 || *level > 5) {
      responder.reject("unknown log level " + std::to_string(*level));
      return;
    }
    static constexpr base::log::Level kLevels[] = {base::log::Level::Trace, base::log::Level::Debug,
                                                   base::log::Level::Info, base::log::Level::Warn,
                                                   base::log::Level::Error};
    const base::log::Level chosen = kLevels[*level - 1];
    if (base::log::enabled(chosen, "webview")) base::log::write(chosen, "webview", *message);
    responder.resolve("null");
  };
}

}  // namespace mq::shell
