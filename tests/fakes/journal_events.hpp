// A shell::EventSink that writes every event to a Journal, so a test reads
// events and other services' calls on one timeline: "emit NAME PAYLOAD" for
// every window, "emit to LABEL NAME PAYLOAD" for one.
#pragma once

#include <string>
#include <string_view>

#include "fakes/journal.hpp"
#include "shell/bridge.hpp"

namespace mq::fakes {

class JournalEvents : public shell::EventSink {
 public:
  explicit JournalEvents(Journal& journal) : journal_(journal) {}

  void emit(std::string_view event, std::string payload_json) override {
    journal_.add("emit " + std::string(event) + " " + payload_json);
  }
  void emit_to(std::string_view label, std::string_view event, std::string payload_json) override {
    journal_.add("emit to " + std::string(label) + " " + std::string(event) + " " + payload_json);
  }

 private:
  Journal& journal_;
};

}  // namespace mq::fakes
