// Epoch-based reclamation: freeing shared records that lock-free readers may
// still be looking at.
//
// A thread pins before it loads pointers to shared records and keeps the
// Guard for as long as it uses them: a whole operation, waits for the disk
// included. A writer that unlinks a record hands it to its guard
// (defer_destroy, or defer for any other clean-up); the record is destroyed
// only after every thread that was pinned at that moment has unpinned.
//
// How: a global epoch counter advances by one when every pinned thread has
// been seen pinned at the current value. Deferred work collects in a bag per
// thread; a full bag (or flush()) is sealed with the epoch of the moment and
// moved to a global queue, and runs once the epoch is two past that seal.
// Threads try to advance and collect every so many pins and whenever they
// seal a bag. A thread's unsealed work is sealed when the thread ends.
//
// Rules for users:
//   - Load protected pointers with memory_order_seq_cst. Pinning is a
//     sequentially consistent store without a fence (ThreadSanitizer cannot
//     model fences); seq_cst loads are what order it before the load in the
//     language's model. On x86-64 they cost the same as acquire loads.
//   - Pins nest: an inner pin is free and the thread stays pinned until its
//     outermost Guard goes.
//   - A Guard belongs to the thread that pinned it; never hand it to another.
//   - Deferred work runs on whichever thread collects, possibly pinned, and
//     must not assume any lock is held or free; it may pin and defer itself.
//   - An unprotected guard is pinned to no thread: what it is asked to defer
//     runs at once. It is for code that knows no other thread can see the
//     record (start-up, tear-down).
//
// Thread-safety: pin() and unprotected() may be called from any thread; the
// Guard they return is used on that thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace vellum::ebr {

// A boxed piece of deferred work. Run exactly once.
class Deferred {
 public:
  template <class T>
  static Deferred destroy(T* object) {
    return Deferred([](void* p) { delete static_cast<T*>(p); }, object);
  }
  template <class F>
  static Deferred call(F&& work) {
    using Fn = std::decay_t<F>;
    return Deferred(
        [](void* p) {
          auto* fn = static_cast<Fn*>(p);
          (*fn)();
          delete fn;
        },
        new Fn(std::forward<F>(work)));
  }
  void run() { run_(arg_); }

 private:
  Deferred(void (*run)(void*), void* arg) : run_(run), arg_(arg) {}
  void (*run_)(void*);
  void* arg_;
};

struct Local;

class Guard {
 public:
  Guard(Guard&& other) noexcept : local_(std::exchange(other.local_, nullptr)) {}
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
  Guard& operator=(Guard&&) = delete;
  ~Guard();

  // False for an unprotected guard.
  bool is_pinned() const { return local_ != nullptr; }

  // Destroys `object` (with delete) once no thread pinned now is still pinned.
  template <class T>
  void defer_destroy(T* object) const {
    defer_deferred(Deferred::destroy(object));
  }
  // Runs `work` (a void() callable) once no thread pinned now is still pinned.
  template <class F>
  void defer(F&& work) const {
    defer_deferred(Deferred::call(std::forward<F>(work)));
  }
  void defer_deferred(Deferred work) const;

  // Moves this thread's deferred work to the global queue now, instead of
  // when its bag fills, and tries to run what has expired.
  void flush() const;

 private:
  friend Guard pin();
  friend Guard unprotected();
  explicit Guard(Local* local) : local_(local) {}
  Local* local_;
};

// Pins the calling thread (nested pins are free).
Guard pin();

// A guard pinned to no thread; deferred work runs at once.
Guard unprotected();

// Seals the calling thread's deferred work, advances the epoch as far as the
// pinned threads allow and runs everything that has expired. Returns how many
// deferred items still wait. Once no thread is pinned, it returns 0: for
// tear-down, and for tests that check nothing was left behind.
size_t collect();

}  // namespace vellum::ebr
