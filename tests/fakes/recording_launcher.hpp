// A ProcessLauncher that starts nothing: it records every request and
// answers with what the test scripts (by default a child that printed
// nothing and exited with 0).
#pragma once

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/process.hpp"

namespace mq::fakes {

class RecordingLauncher : public platform::ProcessLauncher {
 public:
  using Answer = base::Result<platform::ProcessOutput, vellum::IoError>;
  using Script = std::function<Answer(const platform::ProcessRequest&)>;

  explicit RecordingLauncher(Script script = {}) : script_(std::move(script)) {}

  Answer run(const platform::ProcessRequest& request) override {
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    if (script_) return script_(request);
    return platform::ProcessOutput{0, "", ""};
  }

  std::vector<platform::ProcessRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  Script script_;
  mutable std::mutex mutex_;
  std::vector<platform::ProcessRequest> requests_;
};

}  // namespace mq::fakes
