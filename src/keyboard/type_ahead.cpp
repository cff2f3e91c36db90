/*
 * Tells the program's own key events from the user's and models, for each expansion, what the text
 * field holds while the insertion runs. Events announced with expect queue in echoes_, and
 * take_echo matches hook events against the front. A claim goes through open_claim, activate and
 * mark_pasted, perhaps back through unpaste, and ends with close_if_settled or close; meanwhile
 * echoes and user keys update its field. One mutex guards all of it.
 */
#include "keyboard/type_ahead.hpp"

#include <algorithm>

#include "keyboard/key_map.hpp"

namespace mq::keyboard {
namespace {

using platform::Key;
using platform::KeyAction;
using platform::SyntheticEvent;

bool is_shift(Key key) { return key == Key::ShiftLeft || key == Key::ShiftRight; }

bool types_text(TypedKey key) { return key.key == Key::Space || typed_character(key.key, key.shift).has_value(); }

}  // namespace

// Call it before sending the event, or the echo could arrive first and pass for a user's key. The
// time is read under the lock, which keeps echoes_ oldest first, as drop_stale_echoes needs.
void TypeAhead::expect(const platform::SyntheticEvent& event) {
  std::lock_guard lock(mutex_);
  const auto now = SteadyClock::now();
  drop_stale_echoes(now);
  echoes_.push_back({event, now});
}

void TypeAhead::withdraw(const platform::SyntheticEvent& event) {
  std::lock_guard lock(mutex_);
  // The newest announcement of the event is the one just refused.
  for (auto it = echoes_.rbegin(); it != echoes_.rend(); ++it) {
    if (it->event == event) {
      // A reverse iterator's base() is one element further on; std::next brings it back to the
      // match.
      echoes_.erase(std::next(it).base());
      break;
    }
  }
  if (echoes_.empty()) echoed_.notify_all();
}

bool TypeAhead::wait_for_echoes(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (echoed_.wait_for(lock, timeout, [this] { return echoes_.empty(); })) return true;
  // Forgotten after a timeout, so a later user key equal to one of these is not taken for its
  // echo.
  echoes_.clear();
  return false;
}

void TypeAhead::drop_stale_echoes(SteadyClock::time_point now) {
  while (!echoes_.empty() && now - echoes_.front().sent > kEchoLifetime) echoes_.pop_front();
}

bool TypeAhead::take_echo(KeyAction action, Key key) {
  std::lock_guard lock(mutex_);
  drop_stale_echoes(SteadyClock::now());
  const platform::SyntheticEvent event{action, key};
  // A release and a press of one key within the same millisecond look like
  // an auto-repeat to the hook, which reports the press alone: the
  // release's echo is not coming.
  if (echoes_.size() >= 2 && action == KeyAction::Press && echoes_[0].event == SyntheticEvent{KeyAction::Release, key} &&
      echoes_[1].event == event) {
    // With release A, press A queued and only press A reported, the release is dropped and the
    // press matches below.
    echoes_.pop_front();
  }
  if (echoes_.empty() || echoes_.front().event != event) return false;
  echoes_.pop_front();
  if (echoes_.empty()) echoed_.notify_all();

  if (is_shift(key)) own_shift_down_ = action == KeyAction::Press;
  if (action != KeyAction::Press) return true;
  for (auto& [id, claim] : claims_) {
    if (!claim.active || claim.released) continue;
    if (key == Key::Backspace) {
      if (claim.field.empty()) continue;
      // Before the paste, a Backspace that hits a user's key marks it as erased. After it no mark
      // is needed: the key stays wanted, and the shorter field shows it is gone.
      if (const auto user = claim.field.back().user_index; user && !claim.pasted) claim.keys[*user].erased = true;
      claim.field.pop_back();
    } else if (const TypedKey typed{key, own_shift_down_}; claim.pasted && types_text(typed)) {
      claim.field.push_back({typed, std::nullopt});
    }
  }
  return true;
}

TypeAhead::ClaimId TypeAhead::open_claim(std::size_t erase_count) {
  std::lock_guard lock(mutex_);
  const ClaimId id = next_id_++;
  Claim& claim = claims_[id];
  // Placeholders for the abbreviation and trigger character; having no user index, they are erased
  // without a mark.
  claim.field.assign(erase_count, FieldChar{});
  return id;
}

void TypeAhead::user_text_key(TypedKey key) {
  std::lock_guard lock(mutex_);
  for (auto& [id, claim] : claims_) {
    if (claim.released) continue;
    // Kept as typed, while the field gets the key as it landed. An "a" hit under the program's
    // Shift lands as "A", so the two differ and the claim does not settle.
    claim.keys.push_back({key});
    // Inside our paste chord the application sees our Shift with the key.
    const TypedKey landed{key.key, key.shift || own_shift_down_};
    if (claim.active) claim.field.push_back({landed, claim.keys.size() - 1});
  }
}

void TypeAhead::user_other_key() {
  std::lock_guard lock(mutex_);
  // Final for every open claim: nothing resets `released`, and the field is no longer followed.
  for (auto& [id, claim] : claims_) claim.released = true;
}

void TypeAhead::user_pressed(Key key) {
  std::lock_guard lock(mutex_);
  if (std::find(held_.begin(), held_.end(), key) == held_.end()) held_.push_back(key);
}

void TypeAhead::user_released(Key key) {
  std::lock_guard lock(mutex_);
  std::erase(held_, key);
  released_.notify_all();
}

bool TypeAhead::wait_until_released(const std::vector<TypedKey>& keys, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return released_.wait_for(lock, timeout, [&] {
    // Shift always blocks, since it would change the case of what is typed next; another held key
    // blocks only if it is in `keys`.
    return std::none_of(held_.begin(), held_.end(), [&](Key held) {
      return is_shift(held) || std::any_of(keys.begin(), keys.end(), [&](TypedKey k) { return k.key == held; });
    });
  });
}

// Call with mutex_ held, and use the pointer only under that lock.
TypeAhead::Claim* TypeAhead::find(ClaimId id) {
  const auto it = claims_.find(id);
  return it == claims_.end() ? nullptr : &it->second;
}

bool TypeAhead::activate(ClaimId id) {
  std::lock_guard lock(mutex_);
  Claim* claim = find(id);
  if (!claim || claim->released) return false;
  // Every key typed since the claim opened is in the field by now: typed
  // there directly, or put back by the insertion before this one.
  for (std::size_t i = 0; i < claim->keys.size(); ++i) claim->field.push_back({claim->keys[i].key, i});
  claim->active = true;
  return true;
}

void TypeAhead::mark_pasted(ClaimId id) {
  std::lock_guard lock(mutex_);
  Claim* claim = find(id);
  if (!claim || !claim->active) return;
  // User keys still in the field become misplaced; those already erased do not, and so count as
  // wanted after the text. From here the field holds only what follows the paste.
  for (const FieldChar& c : claim->field) {
    if (c.user_index) claim->keys[*c.user_index].misplaced = true;
  }
  claim->field.clear();
  claim->pasted = true;
}

void TypeAhead::unpaste(ClaimId id, std::size_t content_chars) {
  std::lock_guard lock(mutex_);
  Claim* claim = find(id);
  if (!claim || !claim->pasted) return;
  // Rebuilt as content, misplaced keys, then later ones: 10 characters with one key of each kind
  // make 12, and 12 Backspaces mark both keys erased.
  std::vector<FieldChar> field(content_chars, FieldChar{});
  for (std::size_t i = 0; i < claim->keys.size(); ++i) {
    if (!claim->keys[i].misplaced) continue;
    claim->keys[i].misplaced = false;
    field.push_back({claim->keys[i].key, i});
  }
  field.insert(field.end(), claim->field.begin(), claim->field.end());
  claim->field = std::move(field);
  claim->pasted = false;
}

std::optional<TypeAhead::Tail> TypeAhead::tail(ClaimId id) {
  std::lock_guard lock(mutex_);
  const Claim* claim = find(id);
  if (!claim) return std::nullopt;
  Tail tail;
  tail.released = claim->released;
  for (const FieldChar& c : claim->field) tail.field.push_back(c.key);
  for (const UserKey& k : claim->keys) {
    if (k.erased) tail.erased.push_back(k.key);
    if (!claim->pasted) continue;
    if (k.misplaced) {
      ++tail.misplaced;
    } else {
      tail.wanted.push_back(k.key);
    }
  }
  return tail;
}

// Compares and erases under one lock, so no user key can slip in between. Wanted a, b against
// field a fails at b; against a, b it closes; against a, b, c the count differs. A released claim
// never settles and needs close.
bool TypeAhead::close_if_settled(ClaimId id) {
  std::lock_guard lock(mutex_);
  const Claim* claim = find(id);
  if (!claim) return true;
  if (claim->released || !claim->pasted) return false;
  std::size_t wanted = 0;
  for (const UserKey& k : claim->keys) {
    if (k.misplaced) continue;
    if (wanted >= claim->field.size() || claim->field[wanted].key != k.key) return false;
    ++wanted;
  }
  if (wanted != claim->field.size()) return false;
  claims_.erase(id);
  return true;
}

void TypeAhead::close(ClaimId id) {
  std::lock_guard lock(mutex_);
  claims_.erase(id);
}

}  // namespace mq::keyboard
