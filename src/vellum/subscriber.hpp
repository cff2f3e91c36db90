// Key-prefix subscribers: the two hooks of a tree's write path.
//
// A write asks its tree's registry for a reservation before it changes a
// leaf, and hands the reservation the resulting event once the change is
// linked. A reservation holds one OneShot slot per subscriber whose prefix
// matches the key; dropping it unfilled (the write changed nothing, or lost
// a race and is retried with a fresh reservation) completes every slot
// empty, so no subscriber ever sees a write that did not happen.
//
// No operation of this store registers a subscriber: registration, prefix
// matching and the consumer side live outside it. The registry therefore
// always stays empty, and reserve() gives nothing at once, with no lock and
// no allocation; the reservation type and fill_event keep the write path's
// shape for when a registration exists.
//
// Thread-safety: Subscribers may be used from any number of threads; a
// reservation belongs to the write that made it.
#pragma once

#include <optional>
#include <vector>

#include "vellum/ivec.hpp"
#include "vellum/oneshot.hpp"

namespace vellum {

struct Event {
  enum class Kind { Insert, Remove };

  static Event insert(IVec key, IVec value) { return {Kind::Insert, std::move(key), std::move(value)}; }
  static Event remove(IVec key) { return {Kind::Remove, std::move(key), std::nullopt}; }

  Kind kind;
  IVec key;
  std::optional<IVec> value;  // for Insert
};

// The slots made for one write, one per matching subscriber.
struct SubscriberReservation {
  std::vector<OneShotFiller<Event>> slots;
};

class Subscribers {
 public:
  // The reservation for a write of `key`; nothing while no one watches,
  // which in this store is always.
  std::optional<SubscriberReservation> reserve(Bytes) const { return std::nullopt; }
};

// Delivers the event of a write that happened to every slot of its
// reservation; with no reservation there is nothing to do.
void fill_event(std::optional<SubscriberReservation> reservation, const Event& event);

}  // namespace vellum
