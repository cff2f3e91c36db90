/*
 * Flushes the log on request and, as the backend is destroyed, repeats that until nothing is left.
 */
#include "vellum/tree_backend.hpp"

#include "base/log.hpp"
#include "vellum/concurrency_control.hpp"
#include "vellum/iter.hpp"

namespace vellum {

TreeBackend::~TreeBackend() {
  for (;;) {
    auto flushed = flush();
    // A failed flush ends the loop, since retrying a lasting error would keep the destructor from
    // returning.
    if (!flushed) {
      MQ_ERROR("vellum::tree", "failed to flush data to disk: {}", flushed.error().debug_string());
      break;
    }
    if (*flushed == 0) break;
  }
}

StoreResult<uint64_t> TreeBackend::flush() {
  const auto admitted = ConcurrencyControl::global().read();
  return context_.page_cache->log().flush();
}

Iter TreeBackend::scan_prefix(Bytes prefix, std::shared_ptr<Backend> self) {
  return Iter(std::make_unique<PrefixIter>(std::static_pointer_cast<TreeBackend>(std::move(self)), prefix));
}

}  // namespace vellum
