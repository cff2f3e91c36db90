#include "shell/bridge.hpp"

#include <atomic>

namespace mq::shell {

struct Responder::State {
  std::string command;
  Deliver deliver;
  std::atomic<bool> answered{false};

  void send(bool ok, std::string text) {
    if (!answered.exchange(true)) deliver(ok, std::move(text));
  }
};

Responder::Responder(std::string command, Deliver deliver)
    : state_(std::make_unique<State>(std::move(command), std::move(deliver))) {}

Responder::Responder(Responder&&) noexcept = default;

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    Responder dropped(std::move(*this));  // an answer still owed goes out first
    state_ = std::move(other.state_);
  }
  return *this;
}

Responder::~Responder() {
  if (state_) state_->send(false, "Command " + state_->command + " gave no answer");
}

void Responder::resolve(std::string json) { state_->send(true, std::move(json)); }

void Responder::reject(std::string error) { state_->send(false, std::move(error)); }

void Responder::answer(base::Result<std::string, std::string> result) {
  if (result) {
    resolve(std::move(result).value());
  } else {
    reject(std::move(result).error());
  }
}

std::string command_not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

}  // namespace mq::shell
