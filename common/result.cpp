/*
 * Builds an error's text; code 0 marks one described by its text alone.
 */
#include "common/result.h"

#include <cstring>

namespace bz {

std::string Error::Text() const {
  if (code_ == 0)
    return call_;
  std::string text = call_;
  if (!path_.empty()) {
    text += ' ';
    text += path_;
  }
  text += ": ";
  text += std::strerror(code_);
  return text;
}

}  // namespace bz
