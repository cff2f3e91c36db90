// The asynchronous runtime: a few worker threads for the asynchronous
// commands and the program's timers, over a standalone Asio io_context.
//
// Work runs on the workers ("async-N") in no particular order; several runs
// at once. Work may block (a child process, a network call), holding only
// its own worker. Work never touches GTK: window operations go through the
// application handle, which carries them to the main thread.
//
// Stopping (or destroying) the runtime drops the work and timers that have
// not started and joins the workers after the work that runs has ended;
// work spawned later is dropped.
//
// Thread-safety: spawn and after may be called from any thread, the workers
// included.
//
// Asio stays inside runtime.cpp: its headers are large and most of the
// program's sources include this one through the application handle.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace mq::lib {

class Runtime {
 public:
  // At least two workers; by default one per core, at least four.
  explicit Runtime(std::size_t workers = default_workers());
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  static std::size_t default_workers();

  void spawn(std::function<void()> work);
  // Runs `work` on a worker once `delay` has passed; no worker waits meanwhile.
  void after(std::chrono::milliseconds delay, std::function<void()> work);

  // Ends the runtime as described above; idempotent. Not from a worker.
  void stop();

  // Whether the caller is one of this runtime's workers.
  bool on_worker() const;

 private:
  struct Workers;
  std::unique_ptr<Workers> workers_;
};

}  // namespace mq::lib
