// Lazy<T>: a process-wide value made on first use.
//
// force() returns the value; the first call makes it with `init`, and init
// runs exactly once however many threads race to the first call. After that
// force() is one atomic load.
//
// The value lives until the process ends and is never destroyed, so threads
// that are still running while the process exits may keep using it. Give Lazy
// objects static storage duration; the constexpr constructor makes them
// constant-initialised, so no static-initialisation order applies.
//
// Thread-safety: force() may be called from any thread. The value is
// published with an atomic exchange once it is complete and read with an
// acquiring load. First callers that find another thread making the value
// spin (without sleeping) on the init lock until it is there. init must not
// force the same Lazy.
#pragma once

#include <atomic>

#include "vellum/invariant.hpp"

namespace vellum {

template <class T>
class Lazy {
 public:
  using Init = T (*)();

  explicit constexpr Lazy(Init init) noexcept : init_(init) {}
  Lazy(const Lazy&) = delete;
  Lazy& operator=(const Lazy&) = delete;

  T& force() {
    if (T* value = value_.load(std::memory_order_acquire)) return *value;
    return make();
  }

 private:
  T& make() {
    bool unlocked = false;
    while (!init_lock_.compare_exchange_weak(unlocked, true, std::memory_order_acquire,
                                             std::memory_order_relaxed)) {
      unlocked = false;
      spin_pause();
    }
    if (T* value = value_.load(std::memory_order_acquire)) {
      unlock();
      return *value;
    }
    T* made = nullptr;
    try {
      made = new T(init_());
    } catch (...) {
      unlock();  // a later caller may try again
      throw;
    }
    T* previous = value_.exchange(made, std::memory_order_acq_rel);
    VELLUM_CHECK(previous == nullptr, "Lazy value was made twice");
    unlock();
    return *made;
  }

  void unlock() {
    const bool was_locked = init_lock_.exchange(false, std::memory_order_release);
    VELLUM_CHECK(was_locked, "Lazy init lock released while not held");
  }

  static void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }

  Init init_;
  std::atomic<T*> value_{nullptr};
  std::atomic<bool> init_lock_{false};
};

}  // namespace vellum
