// A node console client sending arbitrary bytes, in pieces of arbitrary
// size, to the door's console server. After every piece: the server has not
// blocked, the keys it took stay within its type-ahead bound, and what it
// sent back is well-formed messages. Every message the reader finds in the
// input also goes through every decoder.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/console/console_protocol.h"
#include "platform/process/events.h"
#include "platform/screen/keyboard.h"
#include "platform/console/node_console.h"
#include "platform/screen/text_screen.h"

using fuzz::Check;

namespace {

// Keys one message can add beyond the type-ahead: two bytes per key byte
// at most (an extended key).
constexpr size_t kKeyBound = platform::kConsoleTypeAhead + 2 * platform::kConsoleMaxKeyBytes;

void DecodeEverything(const std::string& bytes) {
  platform::ConsoleMessageReader reader;
  reader.Append(bytes);
  platform::ConsoleMessage m;
  while (reader.Next(&m)) {
    platform::ConsoleHello hello;
    platform::NodeConsoleInfo info;
    platform::TextScreen screen;
    uint16_t version;
    int32_t code;
    platform::DecodeHello(m.payload, &hello);
    platform::DecodeVersion(m.payload, &version);
    platform::DecodeExitCode(m.payload, &code);
    if (platform::DecodeInfo(m.payload, &info)) Check(info.callerName.size() <= 255);
    platform::DecodeScreen(m.payload, &screen);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputParts input(data, size);
  const size_t piece = 1 + input.Byte() % 64;
  const bool hello = input.Byte() & 1;
  const std::string bytes = input.Rest();
  DecodeEverything(bytes);

  platform::ResetNodeConsoleForTest();
  platform::ResetLocalKeyboardForTest();
  platform::LocalScreen().Reset();
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds) != 0) return 0;
  platform::AdoptConsoleClientForTest(fds[1], geteuid());
  std::string stream;
  if (hello) {
    stream = platform::EncodeConsoleMessage(
        platform::ConsoleMessageType::kHello,
        platform::EncodeHello({platform::kConsoleProtocolVersion, platform::ConsoleMode::kAttach}));
  }
  stream += bytes;
  platform::ConsoleMessageReader fromDoor;
  for (size_t at = 0; at < stream.size(); at += piece) {
    std::string part = stream.substr(at, piece);
    if (send(fds[0], part.data(), part.size(), MSG_NOSIGNAL) < 0) break;  // cut off
    platform::WaitForEvents(0);
    platform::LocalScreen().Set(1, 1 + static_cast<int>(at % 80), {static_cast<uint8_t>(at), 7});
    Check(platform::LocalKeysWaiting() <= kKeyBound);
    char back[65536];
    ssize_t n;
    while ((n = recv(fds[0], back, sizeof back, MSG_DONTWAIT)) > 0)
      fromDoor.Append(std::string(back, static_cast<size_t>(n)));
    platform::ConsoleMessage m;
    while (fromDoor.Next(&m)) {
      if (m.type == platform::ConsoleMessageType::kScreen) {
        platform::TextScreen seen;
        Check(platform::DecodeScreen(m.payload, &seen));
      }
    }
    Check(!fromDoor.Broken());
    while (platform::LocalKeyAvailable()) platform::TakeLocalKey();
  }
  platform::ResetNodeConsoleForTest();
  platform::ResetLocalKeyboardForTest();
  close(fds[0]);
  return 0;
}
