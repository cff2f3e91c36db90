// An InputSimulator that writes each event to a Journal ("key+ Backspace",
// "key- Backspace") and accepts it, unless told to refuse some.
// `condensed_keys` folds those lines into what was typed, for tests that
// follow the order of whole steps.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "fakes/journal.hpp"
#include "platform/input_simulator.hpp"

namespace mq::fakes {

class JournalSimulator : public platform::InputSimulator {
 public:
  explicit JournalSimulator(Journal& journal) : journal_(journal) {}

  bool send(platform::SyntheticEvent event) override {
    bool accepted;
    {
      std::lock_guard lock(mutex_);
      accepted = !refuse_ || !refuse_(event);
    }
    journal_.add(std::string(event.action == platform::KeyAction::Press ? "key+ " : "key- ") +
                 std::string(platform::key_name(event.key)) + (accepted ? "" : " refused"));
    return accepted;
  }

  // Every later event for which `rule` answers true is refused.
  void refuse_if(std::function<bool(const platform::SyntheticEvent&)> rule) {
    std::lock_guard lock(mutex_);
    refuse_ = std::move(rule);
  }

 private:
  Journal& journal_;
  std::mutex mutex_;
  std::function<bool(const platform::SyntheticEvent&)> refuse_;
};

// Journal lines with the key events folded, each fold keeping the time of
// its first event: the paste chord (Shift up, Shift down, Insert down and
// up, Shift up) becomes "paste"; a press and release of one key "K"; a
// modifier held around a key "M+K"; n equal keys in a row "K xn".
inline std::vector<std::string> condensed_keys(const std::vector<std::string>& lines) {
  struct Line {
    std::string time, text;
  };
  std::vector<Line> in;
  for (const auto& line : lines) {
    const auto space = line.find(' ');
    in.push_back({line.substr(0, space), line.substr(space + 1)});
  }
  const auto text_at = [&](std::size_t i) { return i < in.size() ? in[i].text : std::string(); };
  std::vector<Line> folded;
  for (std::size_t i = 0; i < in.size();) {
    if (text_at(i) == "key- ShiftLeft" && text_at(i + 1) == "key+ ShiftLeft" && text_at(i + 2) == "key+ Insert" &&
        text_at(i + 3) == "key- Insert" && text_at(i + 4) == "key- ShiftLeft") {
      folded.push_back({in[i].time, "paste"});
      i += 5;
    } else if (text_at(i).rfind("key+ ", 0) == 0 && text_at(i + 1) == "key- " + text_at(i).substr(5)) {
      folded.push_back({in[i].time, text_at(i).substr(5)});
      i += 2;
    } else if (text_at(i).rfind("key+ ", 0) == 0 && text_at(i + 1).rfind("key+ ", 0) == 0 &&
               text_at(i + 2) == "key- " + text_at(i + 1).substr(5) &&
               text_at(i + 3) == "key- " + text_at(i).substr(5)) {
      folded.push_back({in[i].time, text_at(i).substr(5) + "+" + text_at(i + 1).substr(5)});
      i += 4;
    } else {
      folded.push_back(in[i]);
      ++i;
    }
  }
  std::vector<std::string> out;
  for (std::size_t i = 0; i < folded.size();) {
    std::size_t run = 1;
    const bool key = folded[i].text.find(' ') == std::string::npos && folded[i].text != "paste";
    while (key && i + run < folded.size() && folded[i + run].text == folded[i].text) ++run;
    out.push_back(folded[i].time + " " + folded[i].text + (run > 1 ? " x" + std::to_string(run) : ""));
    i += run;
  }
  return out;
}

}  // namespace mq::fakes
