// The serial path alone: the driver sends BYTES bytes through COM1, wired
// to a descriptor on /dev/null, as the console sends them (one ComPutChar
// a byte, a full ring waited out). Run under callgrind with
// --toggle-collect=SendBytes to count instructions a byte.
//   lanthorn-serial-bench BYTES
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "comm/com_driver.h"
#include "comm/multitasker.h"
#include "platform/process/events.h"

namespace {

constexpr uint8_t kPort = 1;

[[gnu::noinline]] void SendBytes(long count) {
  for (long i = 0; i < count; ++i) {
    uint8_t byte = static_cast<uint8_t>('A' + i % 26);
    while (!comm::ComPutChar(kPort, byte)) platform::WaitForEvents(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: lanthorn-serial-bench BYTES\n");
    return 2;
  }
  long count = std::strtol(argv[1], nullptr, 10);
  int fd = open("/dev/null", O_RDWR);
  if (fd < 0) return 1;
  setenv("LANTHORN_COM1", ("fd:" + std::to_string(fd)).c_str(), 1);
  comm::InitMultitasker();
  comm::InitComDriver();
  if (!comm::ComOpen(kPort, 19200, 'N', 8, 1, 2048, 2048, true) ||
      !comm::ComSetCtsFlow(kPort, 0)) {
    std::fprintf(stderr, "lanthorn-serial-bench: COM1 does not open\n");
    return 1;
  }
  SendBytes(count);
  comm::ComClose(kPort, false);
  return 0;
}
