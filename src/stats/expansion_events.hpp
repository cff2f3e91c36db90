// Where the expansion engine reports each insertion for the usage
// statistics.
//
// Thread-safety: an implementation states its own; the statistics worker's
// queue may be used from any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace mq::stats {

class ExpansionEvents {
 public:
  virtual ~ExpansionEvents() = default;

  // Counts one expansion under `usage_key` (the typed abbreviation with its
  // group prefix, or "direct", "copy_only", "fillin", "fillin_copy_only")
  // with `chars_saved` bytes saved. Never blocks; dropped when the worker
  // is not running.
  virtual void send_expansion_event(std::string_view usage_key, std::uint64_t chars_saved) = 0;
};

}  // namespace mq::stats
