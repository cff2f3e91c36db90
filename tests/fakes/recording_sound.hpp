// A FeedbackSound that plays nothing and writes "sound" to a Journal.
#pragma once

#include "fakes/journal.hpp"
#include "keyboard/sound.hpp"

namespace mq::fakes {

class RecordingSound : public keyboard::FeedbackSound {
 public:
  explicit RecordingSound(Journal& journal) : journal_(journal) {}
  void play_expansion_sound() override { journal_.add("sound"); }

 private:
  Journal& journal_;
};

}  // namespace mq::fakes
