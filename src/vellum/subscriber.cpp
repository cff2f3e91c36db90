/*
 * Hands one write's event to the reserved slots, using up each filler.
 */
#include "vellum/subscriber.hpp"

namespace vellum {

void fill_event(std::optional<SubscriberReservation> reservation, const Event& event) {
  if (!reservation) return;
  for (auto& slot : reservation->slots) std::move(slot).fill(event);
}

}  // namespace vellum
