// EventSink: how the back end tells the front end's windows that something
// happened. An event has a name ("clipboard-config-updated") and a payload,
// the compact JSON text of a value.
//
// The application shell implements it over its windows; tests record what
// is sent (tests/fakes/recording_events.hpp).
//
// Thread-safety: an implementation must accept events from any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace mq::events {

class EventSink {
 public:
  virtual ~EventSink() = default;

  // Sends the event to every window. Fails with the shell's text; callers
  // for whom the event is a courtesy ignore the failure.
  virtual base::Result<void, std::string> emit(std::string_view event, std::string_view payload) = 0;
};

}  // namespace mq::events
