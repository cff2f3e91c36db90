// The command table: one row per application command the front end may
// call, as data.
//
// A row holds the exact name, whether the command runs at once on the main
// thread (Sync) or as a task on the asynchronous runtime (Async), the shared
// state it takes, in order ("db", "app", "state"), its JSON arguments in the
// order it reads them, and its handler. Each subsystem registers its own
// rows (src/commands/*_rows.cpp); a name no row claims is answered
// "Command <name> not found".
//
// Handlers read their own arguments (records::arg in the listed order), so
// the argument list is the row's statement of what the handler reads: the
// command-table tests hold every handler to it.
//
// Thread-safety: rows are added before the dispatcher serves, then only
// read.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "db/database.hpp"
#include "records/command_args.hpp"

namespace mq::lib {

struct AppHandle;
struct AutoSyncState;

enum class Mode { Sync, Async };

// The shared-state parameters, by the name the dispatcher's texts give them.
enum class StateParam { Db, App, State };
std::string_view state_param_name(StateParam param);  // "db", "app", "state"

enum class ArgType {
  Text,        // a JSON string
  Flag,        // true or false
  U32,         // an integer 0 .. 4294967295
  U64,         // a non-negative integer
  I32,         // an integer -2147483648 .. 2147483647
  TextList,    // an array of strings
  Record,      // a record's object, or the array of its members in order
  RecordList,  // an array of records
};

struct ArgSpec {
  std::string_view key;
  ArgType type;
  bool optional = false;          // a missing or null value reads as absent
  std::string_view record = {};   // the record's name, for Record and RecordList

  friend bool operator==(const ArgSpec&, const ArgSpec&) = default;
};

namespace args {
constexpr ArgSpec text(std::string_view key) { return {key, ArgType::Text}; }
constexpr ArgSpec flag(std::string_view key) { return {key, ArgType::Flag}; }
constexpr ArgSpec u32(std::string_view key) { return {key, ArgType::U32}; }
constexpr ArgSpec u64(std::string_view key) { return {key, ArgType::U64}; }
constexpr ArgSpec i32(std::string_view key) { return {key, ArgType::I32}; }
constexpr ArgSpec text_list(std::string_view key) { return {key, ArgType::TextList}; }
constexpr ArgSpec record(std::string_view key, std::string_view name) { return {key, ArgType::Record, false, name}; }
constexpr ArgSpec record_list(std::string_view key, std::string_view name) {
  return {key, ArgType::RecordList, false, name};
}
constexpr ArgSpec optional(ArgSpec spec) {
  spec.optional = true;
  return spec;
}
}  // namespace args

// The compact JSON text of a command's result, or its error text.
using CommandResult = base::Result<std::string, std::string>;

// What a handler receives: the state its row names. A handler may only ask
// for what its row lists.
class CommandContext {
 public:
  CommandContext(std::shared_ptr<db::Database> db, AppHandle* app, std::shared_ptr<AutoSyncState> auto_sync)
      : db_(std::move(db)), app_(app), auto_sync_(std::move(auto_sync)) {}

  db::Database& db() const { return *db_; }
  AppHandle& app() const { return *app_; }
  AutoSyncState& auto_sync() const { return *auto_sync_; }

 private:
  std::shared_ptr<db::Database> db_;  // held for as long as the command runs
  AppHandle* app_;
  std::shared_ptr<AutoSyncState> auto_sync_;
};

// Answers a call; the first answer counts.
using Reply = std::function<void(CommandResult)>;

// A handler that answers when it returns.
using Handler = std::function<CommandResult(const CommandContext&, const records::CommandArgs&)>;
// A handler that answers later, through the reply (after a timer, say).
using DeferredHandler = std::function<void(const CommandContext&, const records::CommandArgs&, Reply)>;

struct CommandSpec {
  std::string_view name;  // a literal: rows live as long as the program
  Mode mode;
  std::vector<StateParam> state;
  std::vector<ArgSpec> args;
  std::variant<Handler, DeferredHandler> handler;
};

class CommandTable {
 public:
  // Adds a row; a name registered twice is a programming error and throws
  // std::logic_error.
  void add(CommandSpec spec);
  // The row named exactly `name`, or nullptr. Allocates nothing.
  const CommandSpec* find(std::string_view name) const;
  const std::vector<std::unique_ptr<CommandSpec>>& rows() const { return rows_; }

 private:
  std::vector<std::unique_ptr<CommandSpec>> rows_;
  std::unordered_map<std::string_view, const CommandSpec*> by_name_;
};

}  // namespace mq::lib
