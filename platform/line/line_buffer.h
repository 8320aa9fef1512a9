// A wire that is two byte buffers, for tests: the peer's bytes wait in
// `toUart`, what the UART sends collects in `fromUart`. Modem lines are set
// by the test; a transmit capacity simulates a peer that stops reading.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "platform/pc/line_backend.h"

namespace platform {

class BufferLine : public LineBackend {
 public:
  BufferLine() = default;

  // The peer's side.
  void PeerSend(const std::string& bytes) {
    toUart_ += bytes;
    NoteChange();
  }
  const std::string& Received() const { return fromUart_; }
  std::string TakeReceived();
  size_t PendingToUart() const { return toUart_.size() - readPos_; }
  // Bytes the backend holds before the wire stops taking more (a peer that
  // does not read); SIZE_MAX: unlimited. PeerRead moves them to Received.
  void SetTransmitCapacity(size_t bytes) {
    capacity_ = bytes;
    NoteChange();
  }
  void PeerRead();
  void SetModemLines(uint8_t lines) {
    lines_ = lines;
    NoteChange();
  }
  void HangUp() {
    lines_ &= static_cast<uint8_t>(~(kLineCarrier | kLineDsr));
    hungUp_ = true;
    NoteChange();
  }

  // What the UART set.
  const std::vector<LineSettings>& SettingsHistory() const { return settings_; }
  bool Dtr() const { return dtr_; }
  bool Rts() const { return rts_; }
  int ModemControlWrites() const { return modemControlWrites_; }
  int Flushes() const { return flushes_; }
  bool Finished() const { return finished_; }

  bool CanReceive() override { return readPos_ < toUart_.size(); }
  uint8_t Receive() override;
  bool CanTransmit() override { return held_.size() < capacity_; }
  void Transmit(uint8_t byte) override;
  void SetLineSettings(const LineSettings& settings) override { settings_.push_back(settings); }
  void SetModemControl(bool dtr, bool rts) override;
  uint8_t ModemLines() override { return lines_; }
  bool HungUp() override { return hungUp_; }
  void Flush() override;
  void Finish() override;

 private:
  std::string toUart_;
  size_t readPos_ = 0;
  std::string held_;  // taken from the UART, not yet read by the peer
  std::string fromUart_;
  size_t capacity_ = static_cast<size_t>(-1);
  uint8_t lines_ = kLinesConnected;
  bool hungUp_ = false;
  std::vector<LineSettings> settings_;
  bool dtr_ = false;
  bool rts_ = false;
  int modemControlWrites_ = 0;
  int flushes_ = 0;
  bool finished_ = false;
};

}  // namespace platform
