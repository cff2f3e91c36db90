// A damaged store in the running program under Xvfb: a first start builds a
// library and changes a setting; the test then damages the store's segment
// (its header and the first message after it, so that the store cannot tell
// which segment it is and refuses to open). The second start sets the
// damaged folder aside, salvages it, reads the library from the fresh store
// and tells the user on the main window; a third start opens the fresh store
// as it is.
//
// The three starts share one home folder, which the suite removes itself.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "support/program.hpp"

namespace mq::app {
namespace {

namespace fs = std::filesystem;
using records::Value;
using testing::Program;
using testing::X11Display;

constexpr int kSnippets = 12;

std::unique_ptr<Program> start() {
  return std::make_unique<Program>(Program::Options{.binary = MQ_APP,
                                                    .name = "mq-salvage-ui",
                                                    .env = {{"LANG", "C.UTF-8"}, {"LANGUAGE", "en"}},
                                                    .keep_home = true});
}

Value call(Program& program, const std::string& command, Value args = Value::object()) {
  Value answer = program.call(command, std::move(args));
  EXPECT_TRUE(answer.at("ok").get<bool>()) << command << ": " << answer.dump();
  return answer.at("value");
}

// Ends the program as the tray's quit would, so that its store closes
// cleanly, before the fixture goes.
void stop(std::unique_ptr<Program>& program) {
  const pid_t pid = program->pid();
  if (pid > 0) {
    ::kill(pid, SIGTERM);
    EXPECT_TRUE(X11Display::wait_until([pid] { return ::kill(pid, 0) != 0; }, std::chrono::seconds(20)));
  }
  program.reset();
}

void flip_byte(const fs::path& file, std::streamoff offset) {
  std::fstream data(file, std::ios::in | std::ios::out | std::ios::binary);
  data.seekg(offset);
  char byte = 0;
  data.get(byte);
  data.seekp(offset);
  data.put(static_cast<char>(byte ^ 0x5A));
}

std::vector<fs::path> damaged_copies(const fs::path& store) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(store.parent_path())) {
    if (entry.path().filename().string().starts_with(store.filename().string() + ".damaged-")) {
      found.push_back(entry.path());
    }
  }
  return found;
}

class StoreSalvageUi : public ::testing::Test {
 protected:
  static void TearDownTestSuite() {
    if (home_.empty()) return;
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }

  // Snippet keys of the library the first start made.
  static inline std::vector<std::string> snippets_;
  static inline Value group_;
  static inline fs::path home_;
};

TEST_F(StoreSalvageUi, ADamagedStoreIsSalvagedAndTheUserIsToldOnce) {
  fs::path store;
  {
    auto first = start();
    home_ = first->home();
    store = first->store();
    first->in_window("main");
    const Value root = call(*first, "get_root_group");
    const Value group = call(*first, "create_group", Value{{"title", "Kept"}, {"superKey", root.at("key")}});
    group_ = group.at("key");
    for (int i = 0; i < kSnippets; ++i) {
      const std::string raw = Value{{"public", false},
                                    {"description", "Salvaged note " + std::to_string(i)},
                                    {"files", Value::array({Value{{"filename", "note"},
                                                                  {"content", "Body " + std::to_string(i)},
                                                                  {"env", "plain"},
                                                                  {"abbr", "sn" + std::to_string(i)}}})}}
                                  .dump();
      const Value snippet = call(*first, "create_snippet", Value{{"rawSnippet", raw}, {"groupId", group.at("key")}});
      snippets_.push_back(snippet.at("key").get<std::string>());
    }
    call(*first, "set_enable_sound", Value{{"enable", false}});
    stop(first);
  }

  ASSERT_TRUE(damaged_copies(store).empty());
  flip_byte(store / "db", 6);
  flip_byte(store / "db", 20);

  auto second = start();
  second->in_window("main");
  const auto copies = damaged_copies(store);
  ASSERT_EQ(copies.size(), 1u) << second->log();
  EXPECT_TRUE(fs::exists(copies[0] / "db"));
  // The tree as it was: the group under the root, the snippets under it.
  const Value root = call(*second, "get_root_group");
  EXPECT_NE(std::find(root.at("children").begin(), root.at("children").end(), group_), root.at("children").end())
      << root.dump();
  EXPECT_EQ(call(*second, "get_group", Value{{"key", group_}}).at("children").size(), snippets_.size());
  for (size_t i = 0; i < snippets_.size(); ++i) {
    const Value snippet = call(*second, "get_snippet", Value{{"key", snippets_[i]}});
    EXPECT_EQ(snippet.at("description"), "Salvaged note " + std::to_string(i));
  }
  EXPECT_EQ(call(*second, "get_config").at("enableSound"), false);
  const std::string log = second->log();
  EXPECT_NE(log.find("[Setup] The store is damaged"), std::string::npos) << log;
  EXPECT_NE(log.find("[Setup] Salvaged the damaged store: kept "), std::string::npos);

  // The page took the notice and shows it.
  const auto shown = [&] {
    return second->driver()
        .execute("return document.body.innerText.includes('Your data was repaired') && "
                 "document.body.innerText.includes(arguments[0]);",
                 Value::array({copies[0].string()}))
        .get<bool>();
  };
  EXPECT_TRUE(X11Display::wait_until(shown, std::chrono::seconds(15)));
  // The notice slides in: the picture is taken once it has come to rest.
  const auto settled = [&] {
    return second->driver()
        .execute("return [...document.querySelectorAll('.semi-notification-notice')].some((n) => "
                 "n.innerText.includes('Your data was repaired') && getComputedStyle(n).opacity === '1' && "
                 "!n.getAnimations().some((a) => a.playState === 'running'));")
        .get<bool>();
  };
  EXPECT_TRUE(X11Display::wait_until(settled, std::chrono::seconds(10)));
  const std::string png = second->screenshot(MQ_TEST_OUTPUT_DIR, "store_salvaged_notice");
  EXPECT_GT(Program::colour_count(png), 8u);
  EXPECT_EQ(call(*second, "take_store_notice"), Value(nullptr)) << "told once";
  stop(second);

  auto third = start();
  third->in_window("main");
  EXPECT_EQ(damaged_copies(store).size(), 1u) << "no second salvage";
  // The log file goes on across starts: the second start's lines only.
  const std::string all = third->log();
  const auto first_damage = all.find("[Setup] The store is damaged");
  ASSERT_NE(first_damage, std::string::npos);
  EXPECT_EQ(all.find("[Setup] The store is damaged", first_damage + 1), std::string::npos);
  EXPECT_EQ(call(*third, "get_snippet", Value{{"key", snippets_[0]}}).at("description"), "Salvaged note 0");
  EXPECT_EQ(call(*third, "take_store_notice"), Value(nullptr));
  stop(third);
}

}  // namespace
}  // namespace mq::app
