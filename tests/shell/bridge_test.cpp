#include "shell/bridge.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace mq::shell {
namespace {

struct Answers {
  std::vector<std::pair<bool, std::string>> got;
  Responder::Deliver deliver() {
    return [this](bool ok, std::string text) { got.emplace_back(ok, std::move(text)); };
  }
};

TEST(Responder, TheFirstAnswerCounts) {
  Answers answers;
  {
    Responder r("get_config", answers.deliver());
    r.resolve("{\"a\":1}");
    r.reject("too late");
  }
  EXPECT_EQ(answers.got, (std::vector<std::pair<bool, std::string>>{{true, "{\"a\":1}"}}));
}

TEST(Responder, OneDroppedUnansweredRejects) {
  Answers answers;
  { Responder r("get_config", answers.deliver()); }
  EXPECT_EQ(answers.got, (std::vector<std::pair<bool, std::string>>{{false, "Command get_config gave no answer"}}));

  // Moving on keeps the debt with the new owner; overwriting one pays it.
  answers.got.clear();
  Responder a("first", answers.deliver());
  Responder b(std::move(a));
  Responder c("second", answers.deliver());
  c = std::move(b);
  EXPECT_EQ(answers.got, (std::vector<std::pair<bool, std::string>>{{false, "Command second gave no answer"}}));
  c.answer(base::unexpected(std::string("Not found: x")));
  EXPECT_EQ(answers.got.back(), (std::pair<bool, std::string>{false, "Not found: x"}));
}

TEST(Responder, AnsweredFromAnotherThread) {
  Answers answers;
  Responder r("slow", answers.deliver());
  std::thread worker([r = std::move(r)]() mutable { r.answer(std::string("null")); });
  worker.join();
  EXPECT_EQ(answers.got, (std::vector<std::pair<bool, std::string>>{{true, "null"}}));
}

}  // namespace
}  // namespace mq::shell
