// The node console's wire format: what a running door and a console client
// (lanthorn-console) say to each other over the node's UNIX socket. Both
// directions are a stream of messages:
//
//   offset  size  field
//   ------  ----  ----------------------------------------------
//        0     1  type (an ASCII letter, below)
//        1     2  payload length, little-endian, at most 8192
//        3     n  payload
//
// The door speaks first with a version message; the client answers with a
// hello naming its version and what it wants. A side that sees a version it
// does not speak refuses the other. doc/console-protocol.md has the whole
// exchange.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/screen/text_screen.h"

namespace platform {

constexpr uint16_t kConsoleProtocolVersion = 1;
constexpr size_t kConsoleHeaderSize = 3;
constexpr size_t kConsoleMaxPayload = 8192;
// Key bytes in one message: what one read of a terminal gives.
constexpr size_t kConsoleMaxKeyBytes = 256;

enum class ConsoleMessageType : uint8_t {
  kVersion = 'V',  // door -> client: u16 version
  kInfo = 'I',     // door -> client: the node (NodeConsoleInfo)
  kScreen = 'S',   // door -> client: the whole screen (ScreenFrame)
  kBeep = 'B',     // door -> client: the screen beeped; no payload
  kEnd = 'E',      // door -> client: i32 exit code; the door is ending
  kRefused = 'R',  // door -> client: why the client is refused (text)
  kHello = 'H',    // client -> door: u16 version, u8 mode
  kKeys = 'K',     // client -> door: terminal key bytes, as one read gave them
};

enum class ConsoleMode : uint8_t {
  kList = 0,    // the node's info, then the door closes the connection
  kWatch = 1,   // the screen, no keys
  kAttach = 2,  // the screen and the local keyboard
};

struct ConsoleMessage {
  ConsoleMessageType type{};
  std::string payload;
};

// One message on the wire.
std::string EncodeConsoleMessage(ConsoleMessageType type, std::string_view payload);

// Splits a byte stream into messages. Bytes may arrive in any pieces; an
// unknown type or a payload over the limit breaks the stream for good.
class ConsoleMessageReader {
 public:
  void Append(std::string_view bytes);
  // The next whole message into *message; false when none is complete yet
  // or the stream is broken.
  bool Next(ConsoleMessage* message);
  bool Broken() const { return broken_; }
  // Bytes received and not yet taken as messages.
  size_t Buffered() const { return buffer_.size() - start_; }

 private:
  std::string buffer_;
  size_t start_ = 0;
  bool broken_ = false;
};

// Version message, both directions' first word.
std::string EncodeVersion(uint16_t version);
bool DecodeVersion(std::string_view payload, uint16_t* version);

struct ConsoleHello {
  uint16_t version = kConsoleProtocolVersion;
  ConsoleMode mode = ConsoleMode::kList;
};
std::string EncodeHello(const ConsoleHello& hello);
// False for a short payload or an unknown mode (the version is still set
// when it could be read).
bool DecodeHello(std::string_view payload, ConsoleHello* hello);

// What the door tells about itself.
//
//   offset  size  field
//        0     1  node number
//        1     4  minutes left, i32 (-1: not known yet)
//        5     4  minutes on line, i32 (since the door started)
//        9     1  clients watching or attached now
//       10     1  length of the caller's name, then the name
//        .     2  length of the node directory (u16), then the directory
struct NodeConsoleInfo {
  uint8_t node = 0;
  int32_t minutesLeft = -1;
  int32_t minutesOnLine = 0;
  uint8_t viewers = 0;
  std::string callerName;
  std::string nodeDirectory;  // where the door runs (its ACTIVITY.LOG)
};
std::string EncodeInfo(const NodeConsoleInfo& info);
bool DecodeInfo(std::string_view payload, NodeConsoleInfo* info);

// The whole screen:
//
//   offset  size  field
//        0     1  cursor column (1-80; anything else: not on the screen)
//        1     1  cursor row (1-25; anything else: not on the screen)
//        2  4000  25 rows of 80 cells, each character then attribute
constexpr size_t kScreenFrameSize = 2 + kScreenColumns * kScreenRows * 2;
std::string EncodeScreen(const TextScreen& screen);
// Fills the cells and cursor of *screen; false (screen untouched) for a
// payload of the wrong size.
bool DecodeScreen(std::string_view payload, TextScreen* screen);

std::string EncodeExitCode(int32_t code);
bool DecodeExitCode(std::string_view payload, int32_t* code);

}  // namespace platform
