// Text-line recognition: the CRNN network's per-step class scores decoded
// greedily (CTC) against the dictionary the model carries in its metadata
// entry "character".
//
// The dictionary: "#" (the blank, index 0), the entry split at every "\n"
// with nothing trimmed (a carriage return stays, empty pieces stay, a final
// line feed gives an empty last piece), then " ". Nothing assumes a class
// count: the keys come from the model.
//
// A line whose score is not a number (nothing recognised) or below the
// rollback threshold is read again from its unturned copy, when the
// direction step turned it and kept one.
//
// Thread-safety: runs the network's session, which serves concurrent callers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/image.hpp"
#include "ocr/paddle/inference.hpp"
#include "ocr/paddle/ocr_error.hpp"

namespace mq::ocr::paddle {

struct TextLine {
  std::string text;
  float score = 0;  // mean probability of the emitted characters; NaN when none
};

// The dictionary of a "character" entry.
std::vector<std::string> keys_from_metadata(std::string_view entry);

// Greedy CTC over `values`, `steps` rows of `classes` scores: per step the
// first strict maximum (NaN never wins); a key is emitted when its index is
// neither 0 nor out of the dictionary and differs from the previous step's.
TextLine decode(const std::vector<float>& values, std::size_t steps, std::size_t classes,
                const std::vector<std::string>& keys);

// create_session, then load_keys.
Outcome<void> init(CrnnNet& net, const std::filesystem::path& path, std::uint32_t num_threads);
// SessionNotInitialized without a session or without a "character" entry.
Outcome<void> load_keys(CrnnNet& net);

// The crop resized to trunc(width × 48 / height) × 48 and decoded. An output
// of fewer than three dimensions is an Ort error.
Outcome<TextLine> get_text_line(const CrnnNet& net, const imaging::Image& crop);

Outcome<std::vector<TextLine>> get_text_lines(const CrnnNet& net, const std::vector<imaging::Image>& crops,
                                              const std::map<std::size_t, imaging::Image>& unturned,
                                              float rollback_threshold);

}  // namespace mq::ocr::paddle
