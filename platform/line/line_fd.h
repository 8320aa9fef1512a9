// Descriptor wirings, shared by the tty, fd and stdio backends: input read
// in the wait into a bounded buffer, output batched and written when the
// batch is large, before the process blocks, and at exit.
#pragma once
#include <cstddef>
#include <memory>
#include <string>

#include "platform/pc/line_backend.h"

namespace platform {

class FdLine : public LineBackend {
 public:
  static constexpr size_t kInputCapacity = 4096;
  static constexpr size_t kOutputCapacity = 16384;
  static constexpr size_t kOutputBatch = 4096;  // written at once when reached
  // Past the capacity, for the layers' answers (CanTransmitControl).
  static constexpr size_t kControlReserve = 512;

  // `readFd` and `writeFd` may be the same; `owned` descriptors are closed
  // by Finish.
  FdLine(int readFd, int writeFd, bool owned);
  ~FdLine() override;

  bool CanReceive() override { return inPos_ < in_.size(); }
  uint8_t Receive() override;
  bool CanTransmit() override {
    if (hungUp_ || finished_) return true;  // dropped
    if (OutSize() >= kOutputCapacity) Flush();
    return OutSize() < kOutputCapacity;
  }
  void Transmit(uint8_t byte) override {
    if (hungUp_ || finished_) return;
    Queue(byte);
    if (OutSize() >= kOutputBatch) Flush();
  }
  bool CanTransmitControl(size_t bytes) override {
    if (hungUp_ || finished_) return true;  // dropped
    if (OutSize() + bytes > kOutputCapacity + kControlReserve) Flush();
    return OutSize() + bytes <= kOutputCapacity + kControlReserve;
  }
  void SetLineSettings(const LineSettings& settings) override { (void)settings; }
  void SetModemControl(bool dtr, bool rts) override {
    (void)dtr;
    (void)rts;
  }
  uint8_t ModemLines() override { return hungUp_ ? kLineCts : kLinesConnected; }
  bool HungUp() override { return hungUp_; }

  int ReadFd() override { return readFd_; }
  int WriteFd() override { return writeFd_; }
  short ReadEvents() override;
  short WriteEvents() override;
  void Service(short readEvents, short writeEvents) override;
  void Flush() override;
  void Finish() override;

  // Puts inherited descriptors in non-blocking use without touching their
  // open files, which the parent shares (see line_fd.cc).
  void PrepareInherited();

 protected:
  // The other side has gone: input ends, output is dropped.
  void MarkHungUp();
  // End of file on input: a hang-up, except on a tty with modem lines.
  virtual void OnEndOfInput() { MarkHungUp(); }
  // Gives terminal modes back at Finish (descriptor flags are the base's).
  // Subclasses that override it call Finish in their own destructor.
  virtual void Restore() {}
  // Called in Service to look at carrier and other modem lines.
  virtual void RefreshLines() {}

  int readFd_;
  int writeFd_;
  bool owned_;
  bool hungUp_ = false;
  bool finished_ = false;

 private:
  // How a descriptor is kept from blocking.
  enum class Use {
    kOwn,     // its open file is ours alone (opened O_NONBLOCK)
    kSocket,  // MSG_DONTWAIT on each call
    kPolled,  // shared, not a socket: poll before each call, bounded writes
  };

  // Output: out_[0 .. OutSize()) waits to be written; txNext_ is its end.
  size_t OutSize() const { return static_cast<size_t>(txNext_ - out_.get()); }
  void Queue(uint8_t byte);
  // Opens the transmit window up to the byte that completes a batch (which
  // comes through Transmit, so the batch is written as before), or shuts it.
  void SetWindow() {
    txEnd_ = !hungUp_ && !finished_ && OutSize() + 1 < kOutputBatch
                 ? out_.get() + kOutputBatch - 1
                 : txNext_;
  }
  void DropOutput() {
    txNext_ = out_.get();
    SetWindow();
  }

  long ReadSome(void* buffer, size_t size);
  long WriteSome(const void* buffer, size_t size);
  void ReadInput();
  bool WaitWritable(int timeoutMs);
  // Decides how `fd` is used; may give back a private reopened descriptor.
  Use Prepare(int fd, int* useFd, size_t* writeLimit);

  Use readUse_ = Use::kOwn;
  Use writeUse_ = Use::kOwn;
  size_t writeLimit_ = 0;   // kPolled: most bytes one write may take
  int reopenedRead_ = -1;   // private descriptors, closed at Finish
  int reopenedWrite_ = -1;
  std::string in_;
  size_t inPos_ = 0;
  // Output not yet written, allocated once so that queueing a byte is a
  // store. Past a yes from CanTransmit a layer queues the few bytes one
  // UART byte becomes (FFh doubled, a UTF-8 glyph), and its answers only
  // within the reserve, so the buffer never grows.
  std::unique_ptr<uint8_t[]> out_;
};

// The wiring kinds.
std::unique_ptr<LineBackend> OpenTtyLine(const std::string& path, std::string* error);
std::unique_ptr<LineBackend> OpenTtyOnFd(int fd, bool owned, std::string* error);
std::unique_ptr<LineBackend> OpenFdLine(int fd, std::string* error);
std::unique_ptr<LineBackend> OpenStdioLine(std::string* error);

}  // namespace platform
