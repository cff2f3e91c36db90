// A few threads for the shell's slow work: decompressing pages, reading and
// writing files for the pages. The work answers by itself (it posts its
// result to the main thread), so nothing waits on it.
//
// Threads start on first use, up to `threads`; the destructor lets them
// finish the queued work and joins them.
//
// Thread-safety: submit from any thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace mq::shell {

class WorkerPool {
 public:
  explicit WorkerPool(std::size_t threads = 2) : max_threads_(threads) {}
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::function<void()> work);

 private:
  void serve();

  const std::size_t max_threads_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace mq::shell
