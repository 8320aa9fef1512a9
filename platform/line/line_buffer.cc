// Buffer wire for tests.
#include "platform/line/line_buffer.h"

namespace platform {

// Reads for the peer first, so bytes still held count as received too.
std::string BufferLine::TakeReceived() {
  PeerRead();
  std::string out;
  out.swap(fromUart_);
  return out;
}

// Moves everything held to the received side, which frees the whole transmit capacity again; that
// is a change only when something was held, so the check must come before the clear.
void BufferLine::PeerRead() {
  fromUart_ += held_;
  if (!held_.empty()) NoteChange();
  held_.clear();
}

uint8_t BufferLine::Receive() {
  uint8_t byte = static_cast<uint8_t>(toUart_[readPos_++]);
  if (readPos_ == toUart_.size()) {
    toUart_.clear();
    readPos_ = 0;
  }
  return byte;
}

void BufferLine::Transmit(uint8_t byte) {
  held_.push_back(static_cast<char>(byte));
  // An unlimited peer reads as fast as bytes come.
  if (capacity_ == static_cast<size_t>(-1)) PeerRead();
}

void BufferLine::SetModemControl(bool dtr, bool rts) {
  dtr_ = dtr;
  rts_ = rts;
  ++modemControlWrites_;
}

void BufferLine::Flush() { ++flushes_; }

void BufferLine::Finish() {
  ++flushes_;
  finished_ = true;
  NoteChange();
}

}  // namespace platform
