// An ActionSender that keeps the actions sent to it, and writes "action
// <kind>" to a Journal when one is given.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "fakes/journal.hpp"
#include "keyboard/executor.hpp"

namespace mq::fakes {

class RecordingActions : public keyboard::ActionSender {
 public:
  explicit RecordingActions(Journal* journal = nullptr) : journal_(journal) {}

  void send_action(keyboard::ExecutorAction action) override {
    static constexpr const char* kKinds[] = {"Expand",         "Direct",         "CopyOnly",
                                             "FillInComplete", "FillInCopyOnly", "Stop"};
    if (journal_ != nullptr) journal_->add(std::string("action ") + kKinds[action.index()]);
    std::lock_guard lock(mutex_);
    actions_.push_back(std::move(action));
  }

  std::vector<keyboard::ExecutorAction> actions() const {
    std::lock_guard lock(mutex_);
    return actions_;
  }

 private:
  Journal* journal_;
  mutable std::mutex mutex_;
  std::vector<keyboard::ExecutorAction> actions_;
};

}  // namespace mq::fakes
