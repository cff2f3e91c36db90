#include "shell/pending_events.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "base/log.hpp"

namespace mq::shell {
namespace {

using namespace std::chrono_literals;
using Clock = PendingEvents::Clock;

std::vector<std::string> payloads(const std::vector<PendingEvents::Event>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.payload_json);
  return out;
}

std::size_t warnings(const base::log::ScopedCapture& capture) {
  std::size_t n = 0;
  for (const auto& line : const_cast<base::log::ScopedCapture&>(capture).sink().lines()) {
    n += line.level == base::log::Level::Warn;
  }
  return n;
}

TEST(PendingEvents, KeepsEachNameUntilThePageListensThenHandsItOverInOrder) {
  PendingEvents pending("main");
  const auto t0 = Clock::now();
  EXPECT_FALSE(pending.listened("store-salvaged"));
  pending.keep("store-salvaged", "1", t0);
  pending.keep("sync-completed", "\"a\"", t0);
  pending.keep("store-salvaged", "2", t0 + 1s);

  EXPECT_EQ(payloads(pending.listen("store-salvaged", t0 + 2s)), (std::vector<std::string>{"1", "2"}));
  EXPECT_TRUE(pending.listened("store-salvaged"));
  EXPECT_FALSE(pending.listened("sync-completed"));
  EXPECT_EQ(pending.size(), 1u);
  // Listening again hands over nothing twice.
  EXPECT_TRUE(pending.listen("store-salvaged", t0 + 2s).empty());

  // A new document listens to nothing; what still waits, waits for it.
  pending.new_document();
  EXPECT_FALSE(pending.listened("store-salvaged"));
  EXPECT_EQ(payloads(pending.listen("sync-completed", t0 + 3s)), (std::vector<std::string>{"\"a\""}));
}

TEST(PendingEvents, TheWaitIsBoundedByCountAndAgeAndEachDropIsLoggedOncePerNameAndDocument) {
  base::log::ScopedCapture capture;
  PendingEvents pending("search", {.per_name = 3, .total = 5, .max_age = 10s});
  const auto t0 = Clock::now();
  for (int i = 0; i < 5; ++i) pending.keep("log://log", std::to_string(i), t0);
  // Three of a name: the oldest go first.
  EXPECT_EQ(pending.size(), 3u);
  EXPECT_EQ(warnings(capture), 1u);

  pending.keep("a", "a1", t0 + 1s);
  pending.keep("b", "b1", t0 + 2s);
  pending.keep("c", "c1", t0 + 3s);  // six in all: the oldest overall goes
  EXPECT_EQ(pending.size(), 5u);
  EXPECT_EQ(warnings(capture), 1u) << "log://log was logged already";

  // Older than the limit when the page listens: dropped, the rest delivered.
  EXPECT_EQ(payloads(pending.listen("log://log", t0 + 10s + 500ms)), (std::vector<std::string>{}));
  EXPECT_EQ(payloads(pending.listen("b", t0 + 11500ms)), (std::vector<std::string>{"b1"}));
  EXPECT_EQ(warnings(capture), 2u) << "a is dropped for its age";

  // The next document logs its own drops again.
  pending.new_document();
  for (int i = 0; i < 4; ++i) pending.keep("log://log", std::to_string(i), t0 + 12s);
  EXPECT_EQ(warnings(capture), 3u);
}

// The shell's log goes to the pages as an event, at once: a drop's log line
// comes back into the same window's queue while the drop is under way.
TEST(PendingEvents, TheDropsLogLineMayComeBackAsAnEventToTheSameQueue) {
  base::log::ScopedCapture capture;
  PendingEvents pending("main", {.per_name = 2, .total = 3, .max_age = 10s});
  const auto t0 = Clock::now();
  struct Echo : base::log::Sink {
    PendingEvents* pending = nullptr;
    Clock::time_point now;
    void write(const base::log::Record& record) override { pending->keep("log://log", std::string(record.message), now); }
  };
  const auto echo = std::make_shared<Echo>();
  echo->pending = &pending;
  echo->now = t0;
  base::log::add_sink(echo);
  for (int i = 0; i < 20; ++i) pending.keep(i % 2 ? "a" : "b", std::to_string(i), t0);
  pending.keep("c", "c", t0);
  base::log::remove_sink(echo);

  EXPECT_LE(pending.size(), 3u);
  EXPECT_EQ(payloads(pending.listen("c", t0)), (std::vector<std::string>{"c"}));
  // One line per name dropped, each once.
  std::set<std::string> lines;
  for (const auto& line : capture.sink().lines()) {
    if (line.level == base::log::Level::Warn) {
      EXPECT_TRUE(lines.insert(line.message).second) << line.message;
    }
  }
  EXPECT_EQ(lines.size(), 3u) << "a, b and log://log";
}

}  // namespace
}  // namespace mq::shell
