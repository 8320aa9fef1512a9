// telnet:N: a connected socket speaking telnet. The descriptor is handled as
// fd:N is (carrier, keepalive, left connected at exit); on top of it the
// telnet layer keeps commands and option negotiation out of the caller's
// keys, folds CR NUL and CR LF into one CR, doubles FFh on output, and asks
// the client for character-at-a-time binary mode. Asked to, it also asks
// the client for its terminal type (TERMINAL-TYPE, RFC 1091).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/line/line_layer.h"

namespace platform {

// Telnet command and option bytes.
constexpr uint8_t kTelnetSe = 240;    // end of subnegotiation
constexpr uint8_t kTelnetSb = 250;    // start of subnegotiation
constexpr uint8_t kTelnetWill = 251;
constexpr uint8_t kTelnetWont = 252;
constexpr uint8_t kTelnetDo = 253;
constexpr uint8_t kTelnetDont = 254;
constexpr uint8_t kTelnetIac = 255;
constexpr uint8_t kOptionBinary = 0;
constexpr uint8_t kOptionEcho = 1;
constexpr uint8_t kOptionSuppressGoAhead = 3;
constexpr uint8_t kOptionTerminalType = 24;
constexpr uint8_t kTerminalTypeIs = 0;    // TERMINAL-TYPE subnegotiation verbs
constexpr uint8_t kTerminalTypeSend = 1;

// Where the question for the client's terminal type stands.
enum class TerminalTypeAnswer : uint8_t { kNotAsked, kWaiting, kNamed, kRefused };

class TelnetLine : public LineLayer {
 public:
  // Decoded keys held before the wire is read no further.
  static constexpr size_t kKeyCapacity = 4096;
  // Subnegotiation bytes kept (a terminal type is at most 40 characters).
  static constexpr size_t kSubCapacity = 64;
  // Answers given for one option on one side in a call: a client may turn
  // a mode on and off a few times; one that goes on looping is no longer
  // answered.
  static constexpr uint8_t kAnswersPerOption = 8;

  // Takes over `wire`, the raw descriptor line, and queues the door's
  // opening requests on it.
  explicit TelnetLine(std::unique_ptr<LineBackend> wire);

  bool CanReceive() override;
  uint8_t Receive() override;
  void Transmit(uint8_t byte) override;

  void Service(short readEvents, short writeEvents) override;

  // Option state, for tests: whether this side does `option` (WILL agreed)
  // and whether the client does it (DO agreed).
  bool LocalEnabled(uint8_t option) const { return local_.state[option] == Option::kYes; }
  bool RemoteEnabled(uint8_t option) const { return remote_.state[option] == Option::kYes; }

  // Queues DO TERMINAL-TYPE; once the client agrees, asks it to SEND.
  void AskTerminalType();
  TerminalTypeAnswer TerminalTypeState() const { return terminalTypeState_; }
  // The name the client gave, up to a NUL in it.
  const std::string& TerminalType() const { return terminalType_; }

 private:
  // kRefused: off, and a request to turn it on was refused once; the same
  // request again is not answered.
  enum class Option : uint8_t { kNo, kYes, kWantYes, kRefused };
  // One side's options: their states and the answers given for each.
  struct Side {
    std::array<Option, 256> state{};
    std::array<uint8_t, 256> answers{};
  };
  enum class State : uint8_t { kData, kIac, kOption, kSub, kSubIac };

  // Moves bytes from the wire through the parser while there is room.
  void Decode();
  void Parse(uint8_t byte);
  void Data(uint8_t byte);
  void Negotiate(uint8_t verb, uint8_t option);
  // Queues IAC `verb` `option` for `side`'s option within its answers and
  // the room the wire has; false when it was not queued.
  bool Answer(Side& side, uint8_t verb, uint8_t option);
  bool WantedRemotely(uint8_t option) const;
  void SubnegotiationByte(uint8_t byte);
  void EndSubnegotiation();
  // Follows a change of the client's TERMINAL-TYPE state.
  void TerminalTypeChanged();

  State state_ = State::kData;
  uint8_t verb_ = 0;        // WILL/WONT/DO/DONT awaiting its option byte
  bool afterCr_ = false;    // a CR was delivered; a NUL or LF next is its pair
  std::string keys_;
  size_t keyPos_ = 0;
  Side local_;   // what this side does
  Side remote_;  // what the client does
  bool answered_ = false;  // answers queued since the last flush
  std::string sub_;                   // the subnegotiation being read
  bool askTerminalType_ = false;
  TerminalTypeAnswer terminalTypeState_ = TerminalTypeAnswer::kNotAsked;
  std::string terminalType_;
};

// Opens telnet:N on descriptor `fd`.
std::unique_ptr<LineBackend> OpenTelnetLine(int fd, std::string* error);

}  // namespace platform
