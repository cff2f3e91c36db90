/*
 * Checks how a command name and its arguments travel through a command table and a dispatcher to a
 * handler, and how the answer comes back. The fixture registers commands that echo the argument
 * they read, so a test sees either the parsed value as JSON or the exact error text. A call passes
 * three stages in order: the name is looked up, the states named in its row must be managed, then
 * the handler reads its arguments. Other tests add handlers of their own to the same table to
 * record the thread they run on or to wait for one another.
 */
#include "lib/dispatcher.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "fakes/desktop.hpp"
#include "fakes/recording_events.hpp"
#include "fakes/vellum/memory_store.hpp"
#include "fakes/windows.hpp"
#include "lib/app_handle.hpp"
#include "records/json_reader.hpp"
#include "records/library.hpp"

namespace mq::lib {
namespace {

using records::CommandArgs;
using records::Value;

// Answers the value it read, as JSON.
template <class T>
CommandResult echo(std::string_view command, std::string_view key, const CommandArgs& args) {
  // The conversion error is passed on unchanged, so the tests compare the texts produced by the
  // argument reader itself. A value that was read is written back as JSON, which shows what it
  // became: an array given for `expandIn` comes back as an object.
  auto value = records::arg<T>(args, command, key);
  if (!value) return base::unexpected(value.error());
  return records::write_json(*value);
}

// Members are initialized in the order they are declared, so the table, state and runtime stand
// before the dispatcher, and the fakes before the app handle. The dispatcher sees later changes to
// the table and state: tests add commands and manage states after the fixture is built.
struct Fixture {
  CommandTable table;
  SharedState state;
  Runtime runtime{2};
  Dispatcher dispatcher{table, state, runtime};
  fakes::FakeWindows windows;
  fakes::RecordingEvents events;
  fakes::FakeMonitors monitors;
  AppHandle app{windows, events, runtime, monitors};

  Fixture() {
    // The third field of a row lists the states the command needs. This one names Db, so the
    // command answers with a state error until a test manages the database, whatever its arguments
    // are.
    table.add({"set_minimize", Mode::Sync, {StateParam::Db}, {args::flag("minimize")},
               Handler([](const CommandContext&, const CommandArgs& a) { return echo<bool>("set_minimize", "minimize", a); })});
    table.add({"set_daily_goal", Mode::Sync, {}, {args::u32("goal")},
               Handler([](const CommandContext&, const CommandArgs& a) {
                 return echo<std::uint32_t>("set_daily_goal", "goal", a);
               })});
    table.add({"set_auto_sync_second", Mode::Sync, {}, {args::i32("seconds")},
               Handler([](const CommandContext&, const CommandArgs& a) {
                 return echo<std::int32_t>("set_auto_sync_second", "seconds", a);
               })});
    // The two states are listed as App, then State, and that order decides which missing one is
    // reported first. The argument key is spelled `expandIn`, unlike the snake case of the command
    // name.
    table.add({"update_group_expand_in", Mode::Async, {StateParam::App, StateParam::State},
               {args::record("expandIn", "ExpandIn")}, Handler([](const CommandContext&, const CommandArgs& a) {
                 return echo<records::ExpandIn>("update_group_expand_in", "expandIn", a);
               })});
  }

  // The answer to one call.
  CommandResult call(std::string_view name, std::string_view args_json) {
    // The word "bytes" is not JSON here but asks for a binary payload in place of named arguments.
    // Anything else must be valid JSON, as the result of the parse is used without a check.
    auto args = args_json == "bytes" ? CommandArgs::bytes_payload()
                                     : CommandArgs(*records::read_json<Value>(args_json));
    // Turns the callback into a return value. The callback refers to this local promise, which
    // works because a found command is waited for below, even when it answers from another thread.
    std::promise<CommandResult> answer;
    const bool found = dispatcher.dispatch(name, std::move(args), [&answer](CommandResult r) {
      answer.set_value(std::move(r));
    });
    // An unknown name is not waited for; it becomes an error text of its own, which the table of
    // cases can compare like the others.
    if (!found) return base::unexpected(std::string("<not found>"));
    return answer.get_future().get();
  }
};

TEST(DispatcherTest, Texts) {
  Fixture f;
  // All the states named by the fixture's rows are put in place first. Otherwise the cases below
  // would get a state error and never reach their arguments.
  f.state.db.manage(std::make_shared<db::Database>(vellum::memory::open(), nullptr));
  f.state.manage_auto_sync(std::make_shared<AutoSyncState>());
  f.state.app = &f.app;

  struct Case {
    const char* name;
    const char* args;
    CommandResult expected;
  };
  const auto error = [](std::string text) -> CommandResult { return base::unexpected(std::move(text)); };
  // The numbers sit on both sides of a limit: 4294967295 is the largest u32 and is echoed,
  // 4294967296 is refused; 2147483647 and 2147483648 do the same for i32. An extra key such as
  // `other` is ignored. Names differing in case, by a trailing space or by a hyphen are not found.
  const Case cases[] = {
      {"set_minimize", R"({"minimize":true,"other":1})", std::string("true")},
      {"set_minimize", "{}",
       error("invalid args `minimize` for command `set_minimize`: command set_minimize missing required key minimize")},
      {"set_minimize", R"({"minimize":"yes"})",
       error("invalid args `minimize` for command `set_minimize`: invalid type: string \"yes\", expected a boolean")},
      {"set_minimize", "bytes",
       error("invalid args `minimize` for command `set_minimize`: command set_minimize expected a value for key "
             "minimize but the IPC call used a bytes payload")},
      {"set_daily_goal", R"({"goal":4294967295})", std::string("4294967295")},
      {"set_daily_goal", R"({"goal":4294967296})",
       error("invalid args `goal` for command `set_daily_goal`: invalid value: integer `4294967296`, expected u32")},
      {"set_daily_goal", R"({"goal":-1})",
       error("invalid args `goal` for command `set_daily_goal`: invalid value: integer `-1`, expected u32")},
      {"set_daily_goal", R"({"goal":1.5})",
       error("invalid args `goal` for command `set_daily_goal`: invalid type: floating point `1.5`, expected u32")},
      {"set_auto_sync_second", R"({"seconds":-5})", std::string("-5")},
      {"set_auto_sync_second", R"({"seconds":2147483647})", std::string("2147483647")},
      {"set_auto_sync_second", R"({"seconds":2147483648})",
       error("invalid args `seconds` for command `set_auto_sync_second`: invalid value: integer `2147483648`, "
             "expected i32")},
      {"update_group_expand_in", R"({"expandIn":["@",["code"]]})", std::string(R"({"type":"@","value":["code"]})")},
      {"update_group_expand_in", R"({"expandIn":{"type":"@"}})",
       error("invalid args `expandIn` for command `update_group_expand_in`: missing field `value`")},
      {"Set_minimize", "{}", error("<not found>")},
      {"set_minimize ", "{}", error("<not found>")},
      {"set-minimize", "{}", error("<not found>")},
  };
  for (const auto& c : cases) {
    const auto got = f.call(c.name, c.args);
    EXPECT_EQ(got.has_value(), c.expected.has_value()) << c.name << " " << c.args;
    // Compares the value or the error text, whichever each side holds, so a case that fails when
    // it should succeed also prints the text it got.
    EXPECT_EQ(got ? *got : got.error(), c.expected ? *c.expected : c.expected.error()) << c.name << " " << c.args;
  }
}

TEST(DispatcherTest, StateNotManagedComesBeforeTheArguments) {
  Fixture f;
  // The arguments lack `minimize` as well, so this call has two things wrong with it; the answer
  // shows that the state is looked at first.
  auto got = f.call("set_minimize", "{}");
  EXPECT_EQ(got.error(),
            "state not managed for field `db` on command `set_minimize`. You must call `.manage()` before using this "
            "command");
  // The first missing state of the row is named: app before state.
  got = f.call("update_group_expand_in", "{}");
  EXPECT_EQ(got.error(), state_not_managed_text("app", "update_group_expand_in"));
  f.state.app = &f.app;
  got = f.call("update_group_expand_in", "{}");
  EXPECT_EQ(got.error(), state_not_managed_text("state", "update_group_expand_in"));
  f.state.manage_auto_sync(std::make_shared<AutoSyncState>());
  // With both states present the same call at last reports its missing argument, so the earlier
  // answers did hide that error.
  got = f.call("update_group_expand_in", "{}");
  EXPECT_EQ(got.error(),
            "invalid args `expandIn` for command `update_group_expand_in`: command update_group_expand_in missing "
            "required key expandIn");
}

TEST(DispatcherTest, SyncCommandsRunOnTheCallingThreadAsyncOnesOnTheRuntime) {
  Fixture f;
  // Each handler sets its promise once, so each command may be called only once in this test.
  std::promise<std::pair<std::thread::id, bool>> sync_thread, async_thread, deferred_thread;
  f.table.add({"where_sync", Mode::Sync, {}, {}, Handler([&](const CommandContext&, const CommandArgs&) {
                 sync_thread.set_value({std::this_thread::get_id(), f.runtime.on_worker()});
                 return CommandResult(std::string("null"));
               })});
  f.table.add({"where_async", Mode::Async, {}, {}, Handler([&](const CommandContext&, const CommandArgs&) {
                 async_thread.set_value({std::this_thread::get_id(), f.runtime.on_worker()});
                 return CommandResult(std::string("null"));
               })});
  // A deferred handler returns without an answer and keeps the reply for later. The reply is moved
  // into the timer's function, which sends it after the handler has ended.
  f.table.add({"later", Mode::Async, {}, {}, DeferredHandler([&](const CommandContext&, const CommandArgs&, Reply r) {
                 f.runtime.after(std::chrono::milliseconds(1), [&, r = std::move(r)] {
                   deferred_thread.set_value({std::this_thread::get_id(), f.runtime.on_worker()});
                   r(std::string("\"late\""));
                 });
               })});
  EXPECT_EQ(*f.call("where_sync", "{}"), "null");
  EXPECT_EQ(*f.call("where_async", "{}"), "null");
  EXPECT_EQ(*f.call("later", "{}"), "\"late\"");
  const auto [sync_id, sync_on_worker] = sync_thread.get_future().get();
  const auto [async_id, async_on_worker] = async_thread.get_future().get();
  const auto [deferred_id, deferred_on_worker] = deferred_thread.get_future().get();
  // The sync handler must run on the test's own thread, which is not a worker of the runtime. The
  // async one must run on a worker, and so must the function started by the timer.
  EXPECT_EQ(sync_id, std::this_thread::get_id());
  EXPECT_FALSE(sync_on_worker);
  EXPECT_NE(async_id, std::this_thread::get_id());
  EXPECT_TRUE(async_on_worker);
  EXPECT_TRUE(deferred_on_worker);
}

TEST(DispatcherTest, AsyncCommandsOverlap) {
  Fixture f;
  std::promise<void> second_started;
  auto started = second_started.get_future().share();
  // This handler occupies its thread until the second command has started, so the runtime needs
  // another thread free for that one. If async commands ran one after another, the test would hang
  // here instead of failing an expectation.
  f.table.add({"first", Mode::Async, {}, {}, Handler([started](const CommandContext&, const CommandArgs&) {
                 started.wait();  // ends only once the second runs beside it
                 return CommandResult(std::string("1"));
               })});
  f.table.add({"second", Mode::Async, {}, {}, Handler([&](const CommandContext&, const CommandArgs&) {
                 second_started.set_value();
                 return CommandResult(std::string("2"));
               })});
  std::promise<CommandResult> first;
  // Dispatched directly because the fixture's `call` waits for the answer, and this one cannot
  // come before the second command runs.
  ASSERT_TRUE(f.dispatcher.dispatch("first", CommandArgs(Value::object()), [&](CommandResult r) {
    first.set_value(std::move(r));
  }));
  EXPECT_EQ(*f.call("second", "{}"), "2");
  EXPECT_EQ(*first.get_future().get(), "1");
}

TEST(CommandTableTest, NamesAreUniqueAndExact) {
  CommandTable table;
  table.add({"get_config", Mode::Sync, {}, {}, Handler()});
  // The name alone decides: a row with another mode is still a duplicate, and adding it throws
  // instead of replacing the first.
  EXPECT_THROW(table.add({"get_config", Mode::Async, {}, {}, Handler()}), std::logic_error);
  EXPECT_NE(table.find("get_config"), nullptr);
  EXPECT_EQ(table.find("get_confi"), nullptr);
  // The length of 11 takes in the zero byte after the 10 letters. A lookup that stopped at the
  // zero byte would wrongly find the command.
  EXPECT_EQ(table.find(std::string_view("get_config\0", 11)), nullptr);
}

}  // namespace
}  // namespace mq::lib
