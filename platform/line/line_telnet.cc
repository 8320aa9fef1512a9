// The telnet layer over an inherited descriptor.
//
// Negotiation keeps one state per option and side (no, yes, asked for,
// refused); a request that matches the state is not answered, so two ends
// never loop, and a refused request is answered once. A client that keeps
// asking is bounded twice over: each option gets a few answers a call,
// and none is queued while the client reads nothing (the wire's reserve
// for them is full).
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
    local_.state[option] = Option::kWantYes;
    Answer(local_, kTelnetWill, option);
    if (WantedRemotely(option)) {
      remote_.state[option] = Option::kWantYes;
      Answer(remote_, kTelnetDo, option);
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
  remote_.state[kOptionTerminalType] = Option::kWantYes;
  Answer(remote_, kTelnetDo, kOptionTerminalType);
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
  while (keys_.size() - keyPos_ < kKeyCapacity && wire_->CanReceive()) Parse(wire_->Receive());
  // Answers go out now, not with the next output of the door.
  if (answered_) {
    answered_ = false;
    wire_->Flush();
  }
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
  // A NUL ends the name (a C string sent whole).
  const size_t end = sub_.find('\0', 2);
  terminalType_ = sub_.substr(2, end == std::string::npos ? std::string::npos : end - 2);
  terminalTypeState_ = TerminalTypeAnswer::kNamed;
}

void TelnetLine::TerminalTypeChanged() {
  if (terminalTypeState_ != TerminalTypeAnswer::kWaiting) return;
  const Option state = remote_.state[kOptionTerminalType];
  if (state == Option::kYes) {
    const uint8_t send[] = {kTelnetIac, kTelnetSb, kOptionTerminalType, kTerminalTypeSend,
                            kTelnetIac, kTelnetSe};
    if (!wire_->CanTransmitControl(sizeof send)) return;
    for (uint8_t b : send) wire_->Transmit(b);
    answered_ = true;
  } else if (state == Option::kNo || state == Option::kRefused) {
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
  Side& side = askedToDo ? local_ : remote_;
  bool wanted = askedToDo ? WantedLocally(option) : WantedRemotely(option);
  bool enable = verb == kTelnetDo || verb == kTelnetWill;
  uint8_t agree = askedToDo ? kTelnetWill : kTelnetDo;
  uint8_t refuse = askedToDo ? kTelnetWont : kTelnetDont;
  Option& state = side.state[option];
  if (enable) {
    if (state == Option::kYes || state == Option::kRefused) return;
    if (!wanted) {
      Answer(side, refuse, option);
      state = Option::kRefused;
      return;
    }
    // Turned on only once the client is told so (unless it answers ours).
    if (state == Option::kNo && !Answer(side, agree, option)) return;
    state = Option::kYes;
  } else {
    // WONT / DONT: a refusal of our request is not answered; turning off
    // what was on is acknowledged once. Off either way.
    if (state == Option::kRefused) return;
    if (state == Option::kYes) Answer(side, refuse, option);
    state = Option::kNo;
  }
  if (!askedToDo && option == kOptionTerminalType) TerminalTypeChanged();
}

bool TelnetLine::Answer(Side& side, uint8_t verb, uint8_t option) {
  // Counted whether or not there is room, so a client that does not read
  // costs no more than one that does.
  if (side.answers[option] == kAnswersPerOption) return false;
  ++side.answers[option];
  const uint8_t answer[] = {kTelnetIac, verb, option};
  if (!wire_->CanTransmitControl(sizeof answer)) return false;
  for (uint8_t b : answer) wire_->Transmit(b);
  answered_ = true;
  return true;
}

std::unique_ptr<LineBackend> OpenTelnetLine(int fd, std::string* error) {
  std::unique_ptr<LineBackend> wire = OpenFdLine(fd, error);
  if (wire == nullptr) return nullptr;
  return std::make_unique<TelnetLine>(std::move(wire));
}

}  // namespace platform
