// What the user types while an insertion runs, told apart from the
// insertion's own keys, so that the insertion can leave it after the content
// in the order typed, each key once.
//
// Own keys. Every synthetic event comes back through the input hook like a
// typed key. Input announces each event before it sends it (`expect`); the
// listener takes an event matching the oldest announcement as its echo
// (`take_echo`) and anything else as the user's. (A release of ours that
// the hook folded into an auto-repeat with our next press of the same key
// is not waited for.) The display server keeps
// one order for both, so once the echo of our last event is in
// (`wait_for_echoes`), every key the user typed before it is known. An event
// the system refused is withdrawn; an announcement still waiting after
// kEchoLifetime is dropped (the hook is gone or not listening), so that it
// cannot swallow a later key of the user's. A user's key equal to one of
// ours arriving at the same moment may be taken for ours and ours for the
// user's: the two are the same key, so nothing is counted differently.
//
// Claims. When an abbreviation matches, the trigger check opens a claim on
// the keys typed from then on (`open_claim`, on the hook's thread, so at the
// right point of the order). Each text key the user presses then (a key of
// the US character table with the user's Shift state, or Space) is recorded
// in every open claim; one landing while our paste chord holds Shift reaches
// the field shifted, which the field's model keeps, to be put right. Any other key (an arrow, Return, Tab, Escape, Backspace, a key
// pressed with Control, Alt or Meta held) releases every open claim: it and
// all after it stay where they fell and nothing more is counted.
//
// The executor activates a claim when its insertion starts. From then on the
// claim follows the end of the text field, as the server orders events:
// - before the paste, the characters typed for the abbreviation followed by
//   the user's keys as they land, less one for each echo of our Backspace;
// - from `mark_pasted` on (the paste has been delivered), the keys landed
//   after the content: the user's, and our own typed keys as they echo,
//   less one per Backspace. User keys still in the field at the paste were
//   left before the content (`Tail::misplaced`) and are not typed again,
//   unless the executor erases the content with them and pastes again
//   (`unpaste`).
// `tail` gives what the field ends with and what it should end with (the
// user's keys in order, less the misplaced ones); `close_if_settled` closes
// the claim when the two agree, atomically with the check, so a key typed
// afterwards lands after them by itself.
//
// Thread-safety: every member may be called from any thread; one mutex
// guards the state. `wait_for_echoes` blocks its caller only.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/input_simulator.hpp"
#include "platform/keys.hpp"

namespace mq::keyboard {

inline constexpr std::chrono::milliseconds kEchoLifetime{1000};

// A key of the US table as pressed: the key and whether Shift was held.
struct TypedKey {
  platform::Key key = platform::Key::Unknown;
  bool shift = false;

  friend bool operator==(const TypedKey&, const TypedKey&) = default;
};

class TypeAhead {
 public:
  using ClaimId = std::uint64_t;
  using SteadyClock = std::chrono::steady_clock;

  // --- The program's own events (Input) -------------------------------------

  void expect(const platform::SyntheticEvent& event);
  // The event was refused: no echo will come.
  void withdraw(const platform::SyntheticEvent& event);
  // Whether every announced echo has come back, waiting up to `timeout`.
  // On a timeout the announcements are dropped.
  bool wait_for_echoes(std::chrono::milliseconds timeout);

  // --- The hook's thread (listener, trigger check) --------------------------

  // Whether the event is the echo of one of ours; takes it if so.
  bool take_echo(platform::KeyAction action, platform::Key key);
  // A claim on the keys typed from now on, with `erase_count` characters
  // typed for the abbreviation at the end of the field.
  ClaimId open_claim(std::size_t erase_count);
  void user_text_key(TypedKey key);
  void user_other_key();
  // Every key the user presses and releases, modifiers included: which are
  // held down.
  void user_pressed(platform::Key key);
  void user_released(platform::Key key);

  // --- The executor ----------------------------------------------------------

  // The claim starts following the field (see the file comment). False for
  // a claim that was released or is unknown.
  bool activate(ClaimId id);
  // The paste has reached the application.
  void mark_pasted(ClaimId id);
  // The paste is to be made again: the field holds `content_chars` more
  // characters to erase, and the user's keys left before the content are
  // erased and typed back like the others.
  void unpaste(ClaimId id, std::size_t content_chars);

  struct Tail {
    bool released = false;         // a key that is not text came
    std::vector<TypedKey> field;   // what the field ends with
    std::vector<TypedKey> wanted;  // what it should end with, after the paste
    std::vector<TypedKey> erased;  // the user's keys our Backspaces took before the paste
    std::size_t misplaced = 0;     // user keys left before the content
  };
  // None for a closed or unknown claim. Before the paste, `field` holds the
  // abbreviation's characters as Unknown keys and `wanted` is empty.
  std::optional<Tail> tail(ClaimId id);
  // Waits, up to `timeout`, until the user holds neither Shift nor any of
  // `keys` down: a key typed while the user holds it down is taken by the
  // server for the user's own key repeating, and a held Shift would change
  // what ours type. Whether it got there.
  bool wait_until_released(const std::vector<TypedKey>& keys, std::chrono::milliseconds timeout);
  // Closes the claim when the field ends as wanted after the paste; whether
  // it did (never for a released claim: see `tail`).
  bool close_if_settled(ClaimId id);
  // Forgets the claim, wherever it is.
  void close(ClaimId id);

 private:
  struct Echo {
    platform::SyntheticEvent event;
    SteadyClock::time_point sent;
  };
  struct UserKey {
    TypedKey key;
    bool misplaced = false;
    bool erased = false;  // by one of our Backspaces before the paste
  };
  struct FieldChar {
    TypedKey key;
    std::optional<std::size_t> user_index;  // into Claim::keys, for the user's keys
  };
  struct Claim {
    std::vector<UserKey> keys;
    bool released = false;
    bool active = false;
    bool pasted = false;
    std::vector<FieldChar> field;  // while active
  };

  void drop_stale_echoes(SteadyClock::time_point now);
  Claim* find(ClaimId id);

  std::mutex mutex_;
  std::condition_variable echoed_;
  std::deque<Echo> echoes_;
  std::condition_variable released_;
  std::vector<platform::Key> held_;  // by the user
  bool own_shift_down_ = false;  // our Shift is held, as the echoes tell
  std::map<ClaimId, Claim> claims_;
  ClaimId next_id_ = 1;
};

}  // namespace mq::keyboard
