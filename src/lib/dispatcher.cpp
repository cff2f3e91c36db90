/*
 * Looks up a command's row, gathers the shared state that row lists and calls its handler with it.
 * Sync and Async rows share one run function, so they differ only in where it runs and when the
 * state is read. A plain handler's result is passed to the reply here, while a deferred handler is
 * given the reply itself.
 */
#include "lib/dispatcher.hpp"

#include <fmt/format.h>

namespace mq::lib {
namespace {

// Takes the row's state and runs its handler.
void run(const CommandSpec& row, SharedState& state, const records::CommandArgs& args, Reply reply) {
  std::shared_ptr<db::Database> db;
  std::shared_ptr<AutoSyncState> auto_sync;
  for (const StateParam param : row.state) {
    bool managed = true;
    switch (param) {
      case StateParam::Db:
        db = state.db.get();
        managed = db != nullptr;
        break;
      case StateParam::State:
        auto_sync = state.auto_sync();
        managed = auto_sync != nullptr;
        break;
      case StateParam::App:
        managed = state.app != nullptr;
        break;
    }
    if (!managed) return reply(base::unexpected(state_not_managed_text(state_param_name(param), row.name)));
  }
  // The app pointer is passed even when the row does not list App, so it may be null there.
  const CommandContext context(std::move(db), state.app, std::move(auto_sync));
  if (const auto* handler = std::get_if<Handler>(&row.handler)) {
    reply((*handler)(context, args));
  } else {
    // The context is local to this call, so a deferred handler must copy what it needs later.
    std::get<DeferredHandler>(row.handler)(context, args, std::move(reply));
  }
}

}  // namespace

std::string state_not_managed_text(std::string_view param, std::string_view command) {
  return fmt::format("state not managed for field `{}` on command `{}`. You must call `.manage()` before using this "
                     "command",
                     param, command);
}

bool Dispatcher::dispatch(std::string_view name, records::CommandArgs args, Reply reply) const {
  const CommandSpec* row = table_.find(name);
  if (!row) return false;
  if (row->mode == Mode::Sync) {
    run(*row, state_, args, std::move(reply));
  } else {
    // The row and the shared state are not copied, so both must outlive the task.
    runtime_.spawn([row, &state = state_, args = std::move(args), reply = std::move(reply)]() mutable {
      run(*row, state, args, std::move(reply));
    });
  }
  return true;
}

}  // namespace mq::lib
