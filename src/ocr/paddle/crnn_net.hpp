// Text-line recognition: the CRNN network's per-step class scores decoded
// greedily (CTC) against the dictionary the model carries in its metadata
// entry "character".
//
// The dictionary: "#" (the blank, index 0), the entry split at every "\n"
// with nothing trimmed (a carriage return stays, empty pieces stay, a final
// line feed gives an empty last piece), then " ". Nothing assumes a class
// count: the keys come from the model.
//
// Crops are read in batches: sorted by aspect ratio so that a batch holds
// lines of about one width, each scaled to 48 high and padded to the batch's
// widest with the value the networks were trained to see as padding; each
// line is decoded over the time steps of its own width only, and the lines go
// back to their crops' order. A batch holds at most kRecBatch lines and
// kRecBatchColumns padded columns: short lines share a run, long ones run
// alone, since on the CPU a batch wider than that measured slower per line
// (its activations outgrow the caches) and raised the peak memory.
//
// A line the direction step turned and kept an unturned copy of is read
// both ways and the reading that scores higher is kept (the unturned one
// when the turned one recognised nothing): an upright line turned by
// mistake reads as garbage, and that garbage can still score above 0.8
// ("asoquan-- staddtus..." at 0.81 for a shell prompt), so no score
// threshold tells a wrong turn; the copies are few, as only lines the
// classifier is sure of are turned.
//
// Thread-safety: runs the network's session, which serves concurrent callers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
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
TextLine decode(std::span<const float> values, std::size_t steps, std::size_t classes,
                const std::vector<std::string>& keys);

// The most lines, and padded columns (lines × the widest), of one run.
inline constexpr std::size_t kRecBatch = 8;
inline constexpr std::size_t kRecBatchColumns = 1024;

// create_session, then load_keys.
Outcome<void> init(CrnnNet& net, const std::filesystem::path& path, std::uint32_t num_threads);
// SessionNotInitialized without a session or without a "character" entry.
Outcome<void> load_keys(CrnnNet& net);

// The crop resized to trunc(width × 48 / height) × 48 and decoded. An output
// of fewer than three dimensions, or whose first is not the batch's size, is
// an Ort error.
Outcome<TextLine> get_text_line(const CrnnNet& net, const imaging::Image& crop);

// Every crop read in batches as above; one line per crop, in their order.
Outcome<std::vector<TextLine>> read_lines(const CrnnNet& net, const std::vector<const imaging::Image*>& crops);

Outcome<std::vector<TextLine>> get_text_lines(const CrnnNet& net, const std::vector<imaging::Image>& crops,
                                              const std::map<std::size_t, imaging::Image>& unturned);

}  // namespace mq::ocr::paddle
