#include "db/data_change.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "base/log.hpp"

namespace mq::db {
namespace {

constexpr std::string_view kTarget = "mirabelquill_lib::sync::auto_sync";

std::atomic<std::int64_t> last_change{0};

std::int64_t now_unix_seconds() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
}

}  // namespace

records::DbResult<void> mark_data_changed(vellum::Tree& store) {
  auto flushed = store.flush();
  if (!flushed) return base::unexpected(records::DbError(std::move(flushed).error()));
  record_data_change(now_unix_seconds());
  return {};
}

void notify_data_change() { record_data_change(now_unix_seconds()); }

void record_data_change(std::int64_t unix_seconds) {
  last_change.exchange(unix_seconds);
  MQ_TRACE(kTarget, "[AutoSync] Data changed, reset sync timer to {}", unix_seconds);
}

std::int64_t last_data_change() { return last_change.load(); }

}  // namespace mq::db
