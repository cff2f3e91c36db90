/*
 * Joins an error's stored messages with ": "; at least one must exist.
 */
#include "ocr/error.hpp"

namespace mq::ocr {

std::string Error::chain() const {
  std::string out = messages_.front();
  for (std::size_t i = 1; i < messages_.size(); ++i) out += ": " + messages_[i];
  return out;
}

}  // namespace mq::ocr
