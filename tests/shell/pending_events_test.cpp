#include "shell/pending_events.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace mq::shell
