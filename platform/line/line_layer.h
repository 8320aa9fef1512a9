// A backend that works on the bytes of another (telnet, character set): by
// default every call goes on to the wire below; a layer overrides what it
// changes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "platform/pc/line_backend.h"

namespace platform {

class LineLayer : public LineBackend {
 public:
  explicit LineLayer(std::unique_ptr<LineBackend> wire) : wire_(std::move(wire)) {}

  bool CanReceive() override { return wire_->CanReceive(); }
  uint8_t Receive() override { return wire_->Receive(); }
  bool CanTransmit() override { return wire_->CanTransmit(); }
  void Transmit(uint8_t byte) override { wire_->Transmit(byte); }
  bool CanTransmitControl(size_t bytes) override { return wire_->CanTransmitControl(bytes); }
  void SetLineSettings(const LineSettings& settings) override { wire_->SetLineSettings(settings); }
  void SetModemControl(bool dtr, bool rts) override { wire_->SetModemControl(dtr, rts); }
  uint8_t ModemLines() override { return wire_->ModemLines(); }
  bool HungUp() override { return wire_->HungUp(); }

  int ReadFd() override { return wire_->ReadFd(); }
  int WriteFd() override { return wire_->WriteFd(); }
  short ReadEvents() override { return wire_->ReadEvents(); }
  short WriteEvents() override { return wire_->WriteEvents(); }
  void Service(short readEvents, short writeEvents) override {
    wire_->Service(readEvents, writeEvents);
  }
  void Flush() override { wire_->Flush(); }
  void Finish() override { wire_->Finish(); }

 protected:
  std::unique_ptr<LineBackend> wire_;
};

}  // namespace platform
