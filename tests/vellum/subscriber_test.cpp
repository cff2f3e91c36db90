/*
 * Checks how an event gets to its waiters: a reservation holds one OneShot filler per waiter,
 * fill_event fills them all, and dropping the reservation leaves its waiters with nothing.
 */
#include "vellum/subscriber.hpp"

#include <gtest/gtest.h>

namespace vellum {
namespace {

TEST(Subscribers, AnEmptyRegistryReservesNothing) {
  const Subscribers registry;
  EXPECT_FALSE(registry.reserve(IVec::as_bytes("key")).has_value());
  fill_event(std::nullopt, Event::remove(IVec("key")));  // nothing to deliver, nothing to fail
}

TEST(Subscribers, EventsReachEverySlotAndAnUnfilledReservationLeavesNone) {
  std::vector<OneShot<Event>> waiters;
  SubscriberReservation done, dropped;
  // Puts waiters 0 and 1 in `done` and waiter 2 in `dropped`, so the first two must each get the
  // whole event and the last one nothing.
  for (auto* r : {&done, &done, &dropped}) {
    auto [filler, waiter] = OneShot<Event>::pair();
    r->slots.push_back(std::move(filler));
    waiters.push_back(std::move(waiter));
  }
  fill_event(std::move(done), Event::insert(IVec("k"), IVec("v")));
  { auto retried = std::move(dropped); }  // the write lost its race
  for (int i = 0; i < 2; ++i) {
    auto got = std::move(waiters[i]).wait();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->kind, Event::Kind::Insert);
    EXPECT_EQ(got->key, IVec("k"));
    EXPECT_EQ(got->value, IVec("v"));
  }
  EXPECT_FALSE(std::move(waiters[2]).wait().has_value());
}

}  // namespace
}  // namespace vellum
