#include "shell/main_thread.hpp"

#include <glib.h>

namespace mq::shell {

// A source of the default main context that is ready while work is queued.
// It is made with the MainThread, on the main thread, and lives until the
// MainThread goes: the hand-over of work is then entirely our mutex and flag,
// which the tools that check threads can see.
struct MainThread::Source {
  GSource base;
  std::shared_ptr<Queue> queue;

  static gboolean prepare(GSource* source, gint* timeout) {
    *timeout = -1;
    return ready(source);
  }
  static gboolean ready(GSource* source) {
    return reinterpret_cast<Source*>(source)->queue->pending.load(std::memory_order_acquire);
  }
  static gboolean dispatch(GSource* source, GSourceFunc, gpointer) {
    Queue& queue = *reinterpret_cast<Source*>(source)->queue;
    std::deque<std::function<void()>> work;
    {
      std::lock_guard lock(queue.mutex);
      queue.pending.store(false, std::memory_order_relaxed);
      work.swap(queue.work);
    }
    for (auto& w : work) w();
    return G_SOURCE_CONTINUE;
  }
  static void finalize(GSource* source) { reinterpret_cast<Source*>(source)->queue.~shared_ptr(); }

  static GSourceFuncs* funcs() {
    static GSourceFuncs f = {&prepare, &ready, &dispatch, &finalize, nullptr, nullptr};
    return &f;
  }
};

MainThread::MainThread() : owner_(std::this_thread::get_id()), queue_(std::make_shared<Queue>()) {
  source_ = reinterpret_cast<Source*>(g_source_new(Source::funcs(), sizeof(Source)));
  new (&source_->queue) std::shared_ptr<Queue>(queue_);
  g_source_set_priority(&source_->base, G_PRIORITY_DEFAULT);
  g_source_attach(&source_->base, nullptr);
}

MainThread::~MainThread() {
  close();
  g_source_destroy(&source_->base);
  g_source_unref(&source_->base);
}

void MainThread::post(std::function<void()> work) {
  if (is_current()) {
    work();
    return;
  }
  defer(std::move(work));
}

void MainThread::defer(std::function<void()> work) {
  {
    std::lock_guard lock(queue_->mutex);
    if (queue_->closed) return;
    queue_->work.push_back(std::move(work));
    queue_->pending.store(true, std::memory_order_release);
  }
  g_main_context_wakeup(nullptr);
}

void MainThread::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(queue_->mutex);
    queue_->closed = true;
    queue_->pending.store(false, std::memory_order_relaxed);
    dropped.swap(queue_->work);
  }
  // Destroying the dropped work breaks the promises of waiting calls.
}

}  // namespace mq::shell
