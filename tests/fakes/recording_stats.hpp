// The statistics and last-expansion services, writing each call to a
// Journal: "stats sig 6", "last snippet_1 file_1 sig \"Signature\"".
#pragma once

#include <string>

#include "fakes/journal.hpp"
#include "hotkey/last_expanded.hpp"
#include "stats/expansion_events.hpp"

namespace mq::fakes {

class RecordingStats : public stats::ExpansionEvents {
 public:
  explicit RecordingStats(Journal& journal) : journal_(journal) {}
  void send_expansion_event(std::string_view usage_key, std::uint64_t chars_saved) override {
    journal_.add("stats " + std::string(usage_key) + " " + std::to_string(chars_saved));
  }

 private:
  Journal& journal_;
};

class RecordingLastExpanded : public hotkey::LastExpandedRecord {
 public:
  explicit RecordingLastExpanded(Journal& journal) : journal_(journal) {}
  void set_last_expanded(hotkey::LastExpanded e) override {
    journal_.add("last " + e.snippet_key + " " + e.file_key + " " + e.abbr + " \"" + e.content + "\"");
  }

 private:
  Journal& journal_;
};

}  // namespace mq::fakes
