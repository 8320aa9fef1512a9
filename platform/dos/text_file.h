// DOS text files read by line or character and written buffered, on top of Dos() so that fault
// injection reaches them. Every operation returns a DOS error number (0 = ok)
// and the last failure stays readable (LastError).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/dos.h"

namespace platform {

class TextFile {
 public:
  static constexpr size_t kDefaultLineLimit = 255;
  static constexpr size_t kBufferSize = 512;

  TextFile() = default;
  ~TextFile();  // closes an open file, dropping any error
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Opens an existing file read-only for reading.
  DosError Reset(const std::string& name);
  // Opens an existing file read/write for appending (never creates it): if
  // the last 128 bytes hold an end-of-file mark (1Ah) the file is cut at the
  // first one of them; then positions at the end.
  DosError Append(const std::string& name);

  // Reads one line into `line`, keeping at most `limit` characters; the
  // rest of a longer line is skipped. A line ends at CR LF, a lone CR or a
  // lone LF; Ctrl-Z (or the end of the file) ends the text. Reading acts on
  // a pending termination signal before every block (CheckTerminationSignal),
  // so no file, however long its lines, keeps the program from ending.
  DosError ReadLine(std::string* line, size_t limit = kDefaultLineLimit);
  // Reads one character as Read(f, ch) does: line ends are characters too;
  // at the end of the text it gives 1Ah.
  DosError ReadChar(char* c);
  // True at the end of the text. A read error also ends it (see LastError).
  bool Eof();
  // True at a line end or at the end of the text.
  bool Eoln();

  DosError Write(std::string_view text);
  DosError WriteLine(std::string_view text = {});  // text, then CR LF

  // Writes what is buffered and closes the file.
  DosError Close();

  bool IsOpen() const { return open_; }
  // The error of the last failed operation, including one met by Eof.
  DosError LastError() const { return lastError_; }

 private:
  enum class Mode { kClosed, kInput, kOutput };
  DosError Fill();  // one DOS read into the buffer when it is empty
  // The next byte in *b (-1 at the end of the file) and the error of the
  // read that was needed for it.
  DosError PeekByte(int* b);
  DosError Flush();
  DosError Note(DosError e);

  DosHandle handle_ = -1;
  bool open_ = false;
  Mode mode_ = Mode::kClosed;
  uint8_t buffer_[kBufferSize];
  size_t pos_ = 0;
  size_t end_ = 0;
  bool atEnd_ = false;
  DosError lastError_ = kDosOk;
};

}  // namespace platform
