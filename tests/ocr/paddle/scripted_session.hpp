// A network whose outputs the test scripts: each run records its input's
// size and batch and answers with the next scripted output (the last one
// repeats).
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ocr/paddle/inference.hpp"

namespace mq::ocr::paddle::testing {

// run is const in the Session interface, so the records and the place in the script are mutable
// and guarded by mutex_. The script needs at least one entry; an entry may be an error, to play a
// failing run.
class ScriptedSession : public Session {
 public:
  explicit ScriptedSession(std::vector<Outcome<NetOutput>> outputs) : outputs_(std::move(outputs)) {}
  // A recognition network whose "character" entry is `character`.
  ScriptedSession(std::vector<Outcome<NetOutput>> outputs, const std::string& character)
      : outputs_(std::move(outputs)) {
    character_.emplace(character);
  }

  std::vector<std::string> input_names() const override { return {"x"}; }

  Outcome<NetOutput> run(const std::string& name, const Tensor& input) const override {
    // One lock covers the records and the choice of output, so entry k of sizes, batches and
    // inputs belongs to one run even when runs overlap.
    std::lock_guard lock(mutex_);
    names_.push_back(name);
    sizes_.emplace_back(input.width, input.height);
    batches_.push_back(input.batch);
    inputs_.push_back(input.values);
    // With two outputs the runs get entries 0, 1, 1 and so on.
    const std::size_t i = std::min(next_++, outputs_.size() - 1);
    return outputs_[i];
  }

  Outcome<std::optional<std::string>> metadata(std::string_view key) const override {
    // Another key is a success without a value, as is "character" after the first constructor.
    if (key != "character") return std::optional<std::string>{};
    return character_;
  }

  std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes() const {
    // The copy is made under the lock, so later runs do not change it.
    std::lock_guard lock(mutex_);
    return sizes_;
  }
  std::vector<std::uint32_t> batches() const {
    std::lock_guard lock(mutex_);
    return batches_;
  }
  std::vector<std::vector<float>> inputs() const {
    std::lock_guard lock(mutex_);
    return inputs_;
  }
  std::size_t runs() const {
    std::lock_guard lock(mutex_);
    return sizes_.size();
  }

 private:
  std::vector<Outcome<NetOutput>> outputs_;
  std::optional<std::string> character_;
  mutable std::mutex mutex_;
  mutable std::size_t next_ = 0;
  mutable std::vector<std::string> names_;
  mutable std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes_;
  mutable std::vector<std::uint32_t> batches_;
  mutable std::vector<std::vector<float>> inputs_;
};

// Ownership is shared, so a test can keep its own pointer and read the records afterwards.
inline Network network(std::shared_ptr<const Session> session) {
  Network net;
  session_io_names(net, std::move(session));
  return net;
}

}  // namespace mq::ocr::paddle::testing
