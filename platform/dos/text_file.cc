// DOS text files: buffered reading by lines, appending after the text.
#include "platform/dos/text_file.h"

#include <algorithm>
#include <cstring>

#include "platform/process/exit.h"

namespace platform {

namespace {

constexpr uint8_t kCtrlZ = 0x1A;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kAppendOpenMode = kAccessReadWrite | kShareCompat;
constexpr uint8_t kResetOpenMode = kAccessRead | kShareCompat;
constexpr int32_t kEofMarkWindow = 128;  // bytes at the end searched for 1Ah

// Where the run of a line's bytes in [from, to) ends: the first CR, LF or
// 1Ah, or `to`. Searched for each byte in turn over what is left (memchr
// takes a line in a few steps; a loop of three compares a byte is ten
// instructions a byte).
const uint8_t* EndOfRun(const uint8_t* from, const uint8_t* to) {
  for (uint8_t stop : {kCr, kLf, kCtrlZ}) {
    if (const void* at = std::memchr(from, stop, static_cast<size_t>(to - from)))
      to = static_cast<const uint8_t*>(at);
  }
  return to;
}

}  // namespace

TextFile::~TextFile() {
  if (open_) Close();
}

DosError TextFile::Note(DosError e) {
  if (e != kDosOk) lastError_ = e;
  return e;
}

DosError TextFile::Reset(const std::string& name) {
  if (open_) Close();
  lastError_ = kDosOk;
  DosHandle h;
  DosError e = Dos().Open(name, kResetOpenMode, &h);
  if (e != kDosOk) return Note(e);
  handle_ = h;
  open_ = true;
  mode_ = Mode::kInput;
  pos_ = end_ = 0;
  atEnd_ = false;
  return kDosOk;
}

DosError TextFile::Append(const std::string& name) {
  if (open_) Close();
  lastError_ = kDosOk;
  DosHandle h;
  DosError e = Dos().Open(name, kAppendOpenMode, &h);
  if (e != kDosOk) return Note(e);
  uint32_t size = 0;
  e = Dos().Seek(h, 0, kSeekEnd, &size);
  if (e == kDosOk && size > 0) {
    uint32_t start = size > static_cast<uint32_t>(kEofMarkWindow) ? size - kEofMarkWindow : 0;
    uint8_t tail[kEofMarkWindow];
    uint16_t got = 0;
    e = Dos().Seek(h, static_cast<int32_t>(start), kSeekSet, nullptr);
    if (e == kDosOk) e = Dos().Read(h, tail, static_cast<uint16_t>(size - start), &got);
    if (e == kDosOk) {
      const void* mark = std::memchr(tail, kCtrlZ, got);
      if (mark != nullptr) {
        auto cut = static_cast<int32_t>(start + (static_cast<const uint8_t*>(mark) - tail));
        uint16_t none = 0;
        e = Dos().Seek(h, cut, kSeekSet, nullptr);
        if (e == kDosOk) e = Dos().Write(h, tail, 0, &none);  // cuts the file here
      }
    }
    if (e == kDosOk) e = Dos().Seek(h, 0, kSeekEnd, nullptr);
  }
  if (e != kDosOk) {
    Dos().Close(h);
    return Note(e);
  }
  handle_ = h;
  open_ = true;
  mode_ = Mode::kOutput;
  pos_ = end_ = 0;
  return kDosOk;
}

DosError TextFile::Fill() {
  if (pos_ < end_ || atEnd_) return kDosOk;
  // A line may be gigabytes long (a sparse file): a termination signal ends
  // the program here, between two blocks, as it does at a prompt.
  CheckTerminationSignal();
  uint16_t got = 0;
  DosError e = Dos().Read(handle_, buffer_, kBufferSize, &got);
  pos_ = 0;
  end_ = e == kDosOk ? got : 0;
  if (e != kDosOk || got == 0) atEnd_ = true;
  return Note(e);
}

DosError TextFile::PeekByte(int* b) {
  DosError e = Fill();
  *b = e == kDosOk && pos_ < end_ ? buffer_[pos_] : -1;
  return e;
}

bool TextFile::Eof() {
  if (!open_ || mode_ != Mode::kInput) {
    Note(kDosInvalidHandle);
    return true;
  }
  int b;
  Note(PeekByte(&b));
  return b < 0 || b == kCtrlZ;
}

bool TextFile::Eoln() {
  if (Eof()) return true;
  int b;
  PeekByte(&b);
  return b == kCr || b == kLf;
}

DosError TextFile::ReadChar(char* c) {
  if (!open_ || mode_ != Mode::kInput) return Note(kDosInvalidHandle);
  int b;
  DosError e = PeekByte(&b);
  if (e != kDosOk) return Note(e);
  if (b < 0 || b == kCtrlZ) {
    *c = static_cast<char>(kCtrlZ);
    return kDosOk;
  }
  ++pos_;
  *c = static_cast<char>(b);
  return kDosOk;
}

DosError TextFile::ReadLine(std::string* line, size_t limit) {
  line->clear();
  if (!open_ || mode_ != Mode::kInput) return Note(kDosInvalidHandle);
  for (;;) {
    int b;
    DosError e = PeekByte(&b);
    if (e != kDosOk) return Note(e);
    if (b < 0 || b == kCtrlZ) return kDosOk;  // stays at a mark: Eof is now true
    if (b != kLf && b != kCr) {
      // The run of the line's bytes in the buffer, at once.
      size_t run = static_cast<size_t>(EndOfRun(buffer_ + pos_, buffer_ + end_) - buffer_);
      size_t room = limit > line->size() ? limit - line->size() : 0;
      line->append(reinterpret_cast<const char*>(buffer_ + pos_), std::min(run - pos_, room));
      pos_ = run;
      continue;
    }
    ++pos_;
    if (b == kLf) return kDosOk;
    if (b == kCr) {
      e = PeekByte(&b);
      if (e != kDosOk) return Note(e);
      if (b == kLf) ++pos_;
      return kDosOk;
    }
  }
}

DosError TextFile::Flush() {
  if (end_ == 0) return kDosOk;
  uint16_t written = 0;
  DosError e = Dos().Write(handle_, buffer_, static_cast<uint16_t>(end_), &written);
  if (e == kDosOk && written != end_) e = kDosDiskFull;
  end_ = 0;
  return Note(e);
}

DosError TextFile::Write(std::string_view text) {
  if (!open_ || mode_ != Mode::kOutput) return Note(kDosInvalidHandle);
  while (!text.empty()) {
    if (end_ == kBufferSize) {
      DosError e = Flush();
      if (e != kDosOk) return e;
    }
    size_t n = std::min(text.size(), kBufferSize - end_);
    std::memcpy(buffer_ + end_, text.data(), n);
    end_ += n;
    text.remove_prefix(n);
  }
  return kDosOk;
}

DosError TextFile::WriteLine(std::string_view text) {
  DosError e = Write(text);
  if (e != kDosOk) return e;
  return Write("\r\n");
}

DosError TextFile::Close() {
  if (!open_) return Note(kDosInvalidHandle);
  DosError e = mode_ == Mode::kOutput ? Flush() : kDosOk;
  DosError c = Dos().Close(handle_);
  open_ = false;
  mode_ = Mode::kClosed;
  handle_ = -1;
  pos_ = end_ = 0;
  atEnd_ = false;
  return Note(e != kDosOk ? e : c);
}

}  // namespace platform
