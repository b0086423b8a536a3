#include "scheme/gif_frames.h"

#include <algorithm>

namespace lokka {

namespace {

int little16(const std::vector<unsigned char>& field, std::size_t at) {
  return field[at] | field[at + 1] << 8;
}

// The size of the colour table that follows a descriptor with these flags.
std::size_t colourTable(unsigned char flags) {
  return (flags & 0x80) ? std::size_t{3} << ((flags & 7) + 1) : 0;
}

}  // namespace

bool GifFrames::feed(const unsigned char* data, std::size_t size) {
  std::size_t at = 0;
  while (at < size && !refused_ && state_ != State::done) {
    if (skip_ > 0) {
      const std::size_t passed = std::min(skip_, size - at);
      at += passed;
      skip_ -= passed;
      continue;
    }
    field_.push_back(data[at++]);
    if (field_.size() == want_) {
      take();
      field_.clear();
    }
  }
  return !refused_;
}

void GifFrames::take() {
  switch (state_) {
    case State::header:
      screen_ = std::int64_t{little16(field_, 6)} * little16(field_, 8);
      skip_ = colourTable(field_[10]);
      state_ = State::block;
      want_ = 1;
      break;
    case State::block:
      // An extension, an image or the end; the loader passes over any other
      // byte to the next of these, and so does this.
      state_ = field_[0] == 0x21   ? State::label
               : field_[0] == 0x2c ? State::descriptor
               : field_[0] == 0x3b ? State::done
                                   : State::block;
      want_ = state_ == State::descriptor ? 9 : 1;
      break;
    case State::label:
      state_ = State::subBlock;
      break;
    case State::descriptor:
      refused_ = std::int64_t{little16(field_, 4)} * little16(field_, 6) > screen_;
      skip_ = colourTable(field_[8]);
      state_ = State::codeSize;
      want_ = 1;
      break;
    case State::codeSize:
      state_ = State::subBlock;
      break;
    case State::subBlock:
      skip_ = field_[0];
      state_ = skip_ == 0 ? State::block : State::subBlock;
      break;
    case State::done:
      break;
  }
}

}  // namespace lokka
