#include "keyboard/emit_suppression.hpp"

#include <atomic>

#include "base/log.hpp"

namespace mq::keyboard {
namespace {

constexpr std::string_view kExecutorTarget = "mirabelquill_lib::keyboard::executor";

std::atomic<bool> g_emit_suppressed{false};

}  // namespace

void set_emit_suppressed(bool suppressed) { g_emit_suppressed.store(suppressed); }

bool emit_suppressed() { return g_emit_suppressed.load(); }

void reenable_emit_later(base::Clock& clock) {
  clock.run_after(kEmitReenableDelay, [] {
    set_emit_suppressed(false);
    MQ_DEBUG(kExecutorTarget, "[Executor] Emit re-enabled (guard)");
  });
}

}  // namespace mq::keyboard
