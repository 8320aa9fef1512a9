// Encoding and decoding of the node console's messages.
#include "platform/console/console_protocol.h"

#include "platform/dos/bytes.h"

namespace platform {
namespace {

// Reads of the fixed fields of a payload.
const uint8_t* Bytes(std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); }

void AppendU16(std::string* out, uint16_t v) {
  uint8_t b[2];
  PutU16(b, v);
  // The size is passed along, so zero bytes are kept: 1 becomes 01 00.
  out->append(reinterpret_cast<const char*>(b), sizeof b);
}

void AppendI32(std::string* out, int32_t v) {
  uint8_t b[4];
  PutI32(b, v);
  out->append(reinterpret_cast<const char*>(b), sizeof b);
}

// A new message type must be listed here too, or the reader breaks the stream when one arrives.
bool KnownType(uint8_t type) {
  switch (static_cast<ConsoleMessageType>(type)) {
    case ConsoleMessageType::kVersion:
    case ConsoleMessageType::kInfo:
    case ConsoleMessageType::kScreen:
    case ConsoleMessageType::kBeep:
    case ConsoleMessageType::kEnd:
    case ConsoleMessageType::kRefused:
    case ConsoleMessageType::kHello:
    case ConsoleMessageType::kKeys:
      return true;
  }
  return false;
}

constexpr size_t kInfoFixedSize = 10;
// Columns and rows start at 1, so 0 names no cell.
constexpr uint8_t kOffScreen = 0;

}  // namespace

// The caller keeps the payload within kConsoleMaxPayload: the length field has 16 bits, and a
// reader breaks the stream at anything over 8192.
std::string EncodeConsoleMessage(ConsoleMessageType type, std::string_view payload) {
  std::string out;
  out.reserve(kConsoleHeaderSize + payload.size());
  out += static_cast<char>(type);
  AppendU16(&out, static_cast<uint16_t>(payload.size()));
  out.append(payload);
  return out;
}

void ConsoleMessageReader::Append(std::string_view bytes) {
  // A broken stream stores nothing more, so its buffer cannot grow.
  if (broken_) return;
  if (start_ > 0 && start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  buffer_.append(bytes);
}

bool ConsoleMessageReader::Next(ConsoleMessage* message) {
  if (broken_ || Buffered() < kConsoleHeaderSize) return false;
  const uint8_t* p = Bytes(buffer_) + start_;
  size_t length = GetU16(p + 1);
  // Judged from the header alone, before the payload is waited for, so a bad length is never
  // buffered for.
  if (!KnownType(p[0]) || length > kConsoleMaxPayload) {
    broken_ = true;
    buffer_.clear();
    start_ = 0;
    return false;
  }
  // start_ has not moved, so the next call reads the same header again once more bytes are there.
  if (Buffered() < kConsoleHeaderSize + length) return false;
  message->type = static_cast<ConsoleMessageType>(p[0]);
  message->payload.assign(buffer_, start_ + kConsoleHeaderSize, length);
  // Taken messages are skipped, not erased. With a beep (3 bytes) and 2 bytes of the next message
  // in the buffer, start_ becomes 3 and Buffered() gives 2; the memory is reused once everything
  // has been taken.
  start_ += kConsoleHeaderSize + length;
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  return true;
}

std::string EncodeVersion(uint16_t version) {
  std::string out;
  AppendU16(&out, version);
  return out;
}

bool DecodeVersion(std::string_view payload, uint16_t* version) {
  // Further bytes are allowed, which lets DecodeHello read its first two bytes through this
  // function.
  if (payload.size() < 2) return false;
  *version = GetU16(Bytes(payload));
  return true;
}

std::string EncodeHello(const ConsoleHello& hello) {
  std::string out = EncodeVersion(hello.version);
  out += static_cast<char>(hello.mode);
  return out;
}

bool DecodeHello(std::string_view payload, ConsoleHello* hello) {
  if (!DecodeVersion(payload, &hello->version) || payload.size() < 3) return false;
  uint8_t mode = Bytes(payload)[2];
  // Checked before the cast, so no value outside ConsoleMode gets into the hello.
  if (mode > static_cast<uint8_t>(ConsoleMode::kAttach)) return false;
  hello->mode = static_cast<ConsoleMode>(mode);
  return true;
}

std::string EncodeInfo(const NodeConsoleInfo& info) {
  std::string out;
  out += static_cast<char>(info.node);
  AppendI32(&out, info.minutesLeft);
  AppendI32(&out, info.minutesOnLine);
  out += static_cast<char>(info.viewers);
  // The length must fit one byte, so a longer name is cut. With the directory cut at 4096 the
  // largest payload is 10 + 1 + 255 + 2 + 4096 = 4364 bytes, well under the limit.
  std::string_view name = std::string_view(info.callerName).substr(0, 255);
  out += static_cast<char>(name.size());
  out.append(name);
  std::string_view dir = std::string_view(info.nodeDirectory).substr(0, 4096);
  AppendU16(&out, static_cast<uint16_t>(dir.size()));
  out.append(dir);
  return out;
}

bool DecodeInfo(std::string_view payload, NodeConsoleInfo* info) {
  if (payload.size() < kInfoFixedSize + 1) return false;
  const uint8_t* p = Bytes(payload);
  size_t nameLength = p[kInfoFixedSize];
  size_t at = kInfoFixedSize + 1;
  // The 2 covers the directory's length field, which is read next. A name of 12 bytes puts that
  // field at offset 23 and the directory at 25.
  if (payload.size() < at + nameLength + 2) return false;
  size_t dirLength = GetU16(p + at + nameLength);
  if (payload.size() < at + nameLength + 2 + dirLength) return false;
  // Nothing is written to *info until the lengths have been checked, so a failed call leaves it as
  // it was.
  info->node = p[0];
  info->minutesLeft = GetI32(p + 1);
  info->minutesOnLine = GetI32(p + 5);
  info->viewers = p[9];
  info->callerName.assign(payload.substr(at, nameLength));
  info->nodeDirectory.assign(payload.substr(at + nameLength + 2, dirLength));
  return true;
}

std::string EncodeScreen(const TextScreen& screen) {
  std::string out;
  out.reserve(kScreenFrameSize);
  int column = screen.CursorColumn();
  int row = screen.CursorRow();
  bool on = TextScreen::OnScreen(row, column);
  out += static_cast<char>(on ? column : kOffScreen);
  out += static_cast<char>(on ? row : kOffScreen);
  // Row by row, two bytes a cell: row r, column c lies at 2 + ((r - 1) * 80 + c - 1) * 2, which
  // puts the last cell at 4000.
  for (int r = 1; r <= kScreenRows; ++r) {
    for (int c = 1; c <= kScreenColumns; ++c) {
      Cell cell = screen.At(r, c);
      out += static_cast<char>(cell.ch);
      out += static_cast<char>(cell.attr);
    }
  }
  return out;
}

bool DecodeScreen(std::string_view payload, TextScreen* screen) {
  if (payload.size() != kScreenFrameSize) return false;
  const uint8_t* p = Bytes(payload);
  // Column first, as on the wire; 0, 0 from EncodeScreen leaves the cursor off the screen.
  screen->SetCursor(p[0], p[1]);
  const uint8_t* cells = p + 2;
  for (int r = 1; r <= kScreenRows; ++r) {
    for (int c = 1; c <= kScreenColumns; ++c) {
      screen->Set(r, c, Cell{cells[0], cells[1]});
      cells += 2;
    }
  }
  return true;
}

std::string EncodeExitCode(int32_t code) {
  std::string out;
  AppendI32(&out, code);
  return out;
}

bool DecodeExitCode(std::string_view payload, int32_t* code) {
  // Only the first four bytes are read; a longer payload is accepted.
  if (payload.size() < 4) return false;
  *code = GetI32(Bytes(payload));
  return true;
}

}  // namespace platform
