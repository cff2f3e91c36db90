#include "vellum/context.hpp"

#include <chrono>

#include "base/log.hpp"

namespace vellum {

FlusherSlot::~FlusherSlot() {
  std::lock_guard lock(mutex);
  flusher.reset();
}

FileClosing::~FileClosing() {
  // IO jobs let go of the file moments after the log's final flush.
  if (closed_.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    MQ_ERROR("vellum::context", "the data file is still open 10 seconds after the store was released");
  }
}

}  // namespace vellum
