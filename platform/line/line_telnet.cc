// The telnet layer over an inherited descriptor.
//
// Negotiation keeps one state per option and side (no, yes, asked for); a
// request that matches the state is not answered, so two ends never loop.
// This side offers ECHO, SUPPRESS-GO-AHEAD and BINARY and asks the client
// for SUPPRESS-GO-AHEAD and BINARY (and TERMINAL-TYPE when asked to); every
// other option is refused.
#include "platform/line/line_telnet.h"

#include "platform/line/line_fd.h"

namespace platform {

namespace {

bool WantedLocally(uint8_t option) {
  return option == kOptionEcho || option == kOptionSuppressGoAhead || option == kOptionBinary;
}

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kNul = 0x00;

}  // namespace

TelnetLine::TelnetLine(std::unique_ptr<LineBackend> wire) : LineLayer(std::move(wire)) {
  for (uint8_t option : {kOptionEcho, kOptionSuppressGoAhead, kOptionBinary}) {
    local_[option] = Option::kWantYes;
    Reply(kTelnetWill, option);
    if (WantedRemotely(option)) {
      remote_[option] = Option::kWantYes;
      Reply(kTelnetDo, option);
    }
  }
}

bool TelnetLine::WantedRemotely(uint8_t option) const {
  return option == kOptionSuppressGoAhead || option == kOptionBinary ||
         (option == kOptionTerminalType && askTerminalType_);
}

void TelnetLine::AskTerminalType() {
  if (askTerminalType_) return;
  askTerminalType_ = true;
  terminalTypeState_ = TerminalTypeAnswer::kWaiting;
  remote_[kOptionTerminalType] = Option::kWantYes;
  Reply(kTelnetDo, kOptionTerminalType);
}

void TelnetLine::Service(short readEvents, short writeEvents) {
  wire_->Service(readEvents, writeEvents);
  Decode();
}

bool TelnetLine::CanReceive() {
  if (keyPos_ == keys_.size()) Decode();
  return keyPos_ < keys_.size();
}

uint8_t TelnetLine::Receive() {
  uint8_t byte = static_cast<uint8_t>(keys_[keyPos_++]);
  if (keyPos_ == keys_.size()) {
    keys_.clear();
    keyPos_ = 0;
  }
  return byte;
}

void TelnetLine::Transmit(uint8_t byte) {
  wire_->Transmit(byte);
  if (byte == kTelnetIac) wire_->Transmit(byte);
}

void TelnetLine::Decode() {
  bool replied = false;
  while (keys_.size() - keyPos_ < kKeyCapacity && wire_->CanReceive()) {
    State before = state_;
    uint8_t byte = wire_->Receive();
    Parse(byte);
    replied |= before == State::kOption;
  }
  // Answers go out now, not with the next output of the door.
  if (replied) wire_->Flush();
}

void TelnetLine::Parse(uint8_t byte) {
  switch (state_) {
    case State::kData:
      if (byte == kTelnetIac)
        state_ = State::kIac;
      else
        Data(byte);
      break;
    case State::kIac:
      if (byte == kTelnetIac) {
        state_ = State::kData;
        Data(byte);
      } else if (byte >= kTelnetWill && byte <= kTelnetDont) {
        verb_ = byte;
        state_ = State::kOption;
      } else if (byte == kTelnetSb) {
        sub_.clear();
        state_ = State::kSub;
      } else {
        state_ = State::kData;  // a two-byte command (NOP, GA, AYT ...): dropped
      }
      break;
    case State::kOption:
      state_ = State::kData;
      Negotiate(verb_, byte);
      break;
    case State::kSub:
      if (byte == kTelnetIac)
        state_ = State::kSubIac;
      else
        SubnegotiationByte(byte);
      break;
    case State::kSubIac:
      // IAC SE ends it; IAC IAC is a data byte of the subnegotiation.
      if (byte == kTelnetSe) {
        state_ = State::kData;
        EndSubnegotiation();
      } else {
        state_ = State::kSub;
        if (byte == kTelnetIac) SubnegotiationByte(byte);
      }
      break;
  }
}

void TelnetLine::SubnegotiationByte(uint8_t byte) {
  if (sub_.size() < kSubCapacity) sub_.push_back(static_cast<char>(byte));
}

// IAC SB TERMINAL-TYPE IS name IAC SE is the answer; anything else is
// dropped.
void TelnetLine::EndSubnegotiation() {
  if (sub_.size() < 2 || static_cast<uint8_t>(sub_[0]) != kOptionTerminalType ||
      static_cast<uint8_t>(sub_[1]) != kTerminalTypeIs ||
      terminalTypeState_ != TerminalTypeAnswer::kWaiting)
    return;
  terminalType_ = sub_.substr(2);
  terminalTypeState_ = TerminalTypeAnswer::kNamed;
}

void TelnetLine::TerminalTypeChanged() {
  if (terminalTypeState_ != TerminalTypeAnswer::kWaiting) return;
  if (remote_[kOptionTerminalType] == Option::kYes) {
    const uint8_t send[] = {kTelnetIac, kTelnetSb, kOptionTerminalType, kTerminalTypeSend,
                            kTelnetIac, kTelnetSe};
    for (uint8_t b : send) wire_->Transmit(b);
  } else if (remote_[kOptionTerminalType] == Option::kNo) {
    terminalTypeState_ = TerminalTypeAnswer::kRefused;
  }
}

void TelnetLine::Data(uint8_t byte) {
  bool pair = afterCr_ && (byte == kNul || byte == kLf);
  afterCr_ = byte == kCr;
  if (pair) return;
  keys_.push_back(static_cast<char>(byte));
}

void TelnetLine::Negotiate(uint8_t verb, uint8_t option) {
  bool askedToDo = verb == kTelnetDo || verb == kTelnetDont;
  std::array<Option, 256>& side = askedToDo ? local_ : remote_;
  bool wanted = askedToDo ? WantedLocally(option) : WantedRemotely(option);
  bool enable = verb == kTelnetDo || verb == kTelnetWill;
  uint8_t agree = askedToDo ? kTelnetWill : kTelnetDo;
  uint8_t refuse = askedToDo ? kTelnetWont : kTelnetDont;
  Option& state = side[option];
  if (enable) {
    if (state == Option::kYes) return;
    if (!wanted) {
      Reply(refuse, option);  // state stays no
      return;
    }
    if (state == Option::kNo) Reply(agree, option);
    state = Option::kYes;
  } else {
    // WONT / DONT: a refusal of our request is not answered; turning off
    // what was on is acknowledged once.
    if (state == Option::kYes) Reply(refuse, option);
    state = Option::kNo;
  }
  if (!askedToDo && option == kOptionTerminalType) TerminalTypeChanged();
}

void TelnetLine::Reply(uint8_t verb, uint8_t option) {
  wire_->Transmit(kTelnetIac);
  wire_->Transmit(verb);
  wire_->Transmit(option);
}

std::unique_ptr<LineBackend> OpenTelnetLine(int fd, std::string* error) {
  std::unique_ptr<LineBackend> wire = OpenFdLine(fd, error);
  if (wire == nullptr) return nullptr;
  return std::make_unique<TelnetLine>(std::move(wire));
}

}  // namespace platform
