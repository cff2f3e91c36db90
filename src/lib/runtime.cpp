/*
 * Runs queued functions on named threads that share one io_context. The constructor starts the
 * threads and marks each through t_runtime, which on_worker compares; spawn posts to the context
 * and after arms a timer on it. A work guard keeps idle threads inside run() until stop drops it,
 * stops the context and joins them.
 */
#include "lib/runtime.hpp"

#include <pthread.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

namespace mq::lib {

namespace {
thread_local const Runtime* t_runtime = nullptr;
}  // namespace

struct Runtime::Workers {
  asio::io_context context;
  asio::executor_work_guard<asio::io_context::executor_type> guard{asio::make_work_guard(context)};
  std::vector<std::thread> threads;
};

std::size_t Runtime::default_workers() {
  // hardware_concurrency may answer 0 when the count is unknown; the floor of 4 covers that.
  return std::max<std::size_t>(4, std::thread::hardware_concurrency());
}

Runtime::Runtime(std::size_t workers) : workers_(std::make_unique<Workers>()) {
  workers = std::max<std::size_t>(2, workers);
  for (std::size_t i = 0; i < workers; ++i) {
    workers_->threads.emplace_back([this, i] {
      const std::string name = "async-" + std::to_string(i);
      pthread_setname_np(pthread_self(), name.c_str());
      t_runtime = this;
      workers_->context.run();
    });
  }
}

Runtime::~Runtime() { stop(); }

void Runtime::stop() {
  workers_->guard.reset();
  workers_->context.stop();
  for (auto& worker : workers_->threads) {
    if (worker.joinable()) worker.join();
  }
}

void Runtime::spawn(std::function<void()> work) { asio::post(workers_->context, std::move(work)); }

void Runtime::after(std::chrono::milliseconds delay, std::function<void()> work) {
  auto timer = std::make_shared<asio::steady_timer>(workers_->context, delay);
  // The handler holds a share of its own timer, because destroying a timer cancels its wait.
  timer->async_wait([timer, work = std::move(work)](const std::error_code& error) {
    if (!error) work();
  });
}

bool Runtime::on_worker() const { return t_runtime == this; }

}  // namespace mq::lib
