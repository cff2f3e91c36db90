#include "lib/runtime.hpp"

#include <pthread.h>

#include <algorithm>
#include <memory>
#include <string>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

namespace mq::lib {

namespace {
thread_local const Runtime* t_runtime = nullptr;
}  // namespace

std::size_t Runtime::default_workers() {
  return std::max<std::size_t>(4, std::thread::hardware_concurrency());
}

Runtime::Runtime(std::size_t workers) : guard_(asio::make_work_guard(context_)) {
  workers = std::max<std::size_t>(2, workers);
  for (std::size_t i = 0; i < workers; ++i) {
    workers_.emplace_back([this, i] {
      const std::string name = "async-" + std::to_string(i);
      pthread_setname_np(pthread_self(), name.c_str());
      t_runtime = this;
      context_.run();
    });
  }
}

Runtime::~Runtime() { stop(); }

void Runtime::stop() {
  guard_.reset();
  context_.stop();
  for (auto& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
}

void Runtime::spawn(std::function<void()> work) { asio::post(context_, std::move(work)); }

void Runtime::after(std::chrono::milliseconds delay, std::function<void()> work) {
  auto timer = std::make_shared<asio::steady_timer>(context_, delay);
  timer->async_wait([timer, work = std::move(work)](const std::error_code& error) {
    if (!error) work();
  });
}

bool Runtime::on_worker() const { return t_runtime == this; }

}  // namespace mq::lib
