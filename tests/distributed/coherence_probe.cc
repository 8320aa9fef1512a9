// lanthorn-coherence-probe: one node's view of a shared file through the
// door's own DOS services, driven line by line on standard input:
//   lock | unlock          the dialog file's lock byte (S:\COH.DIA, offset 0)
//   write K                page K % 8 of S:\COH.DAT := K, and on even K one
//                          byte more at its end
//   read K                 page K % 8: prints its number and the file's size
//   log-open | log-line | log-close
//                          opens S:\COH.LOG, writes a line at its position,
//                          closes it: "ok" or "error N"
//   count                  prints the revalidations done so far
//   syncs                  prints the writes synced to the server so far
// Each command answers one line ("ok", "busy", "page N size S", a count).
// LANTHORN_DRIVE_S is the mount to use.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "platform/dos/coherence.h"
#include "platform/dos/dos.h"
#include "platform/dos/file_requests.h"

namespace {

constexpr uint16_t kPage = 4096;
constexpr int kPages = 8;

bool PageAt(platform::DosHandle h, long k) {
  uint32_t position;
  return platform::Dos().Seek(h, static_cast<int32_t>((k % kPages) * kPage), platform::kSeekSet,
                              &position) == platform::kDosOk;
}

}  // namespace

int main() {
  using namespace platform;
  DosServices& dos = Dos();
  DosHandle dia, dat, log = 0;
  if (dos.Open("S:\\COH.DIA", kAccessReadWrite | kShareDenyNone, &dia) != kDosOk ||
      dos.Open("S:\\COH.DAT", kAccessReadWrite | kShareDenyNone, &dat) != kDosOk) {
    std::fprintf(stderr, "lanthorn-coherence-probe: cannot open S:\\COH.DIA and S:\\COH.DAT\n");
    return 1;
  }
  std::string command;
  long k = 0;
  std::vector<char> page(kPage);
  while (std::cin >> command) {
    if (command == "lock") {
      std::cout << (dos.LockRegion(dia, 0, 1) == kDosOk ? "ok" : "busy") << std::endl;
    } else if (command == "unlock") {
      std::cout << (dos.UnlockRegion(dia, 0, 1) == kDosOk ? "ok" : "error") << std::endl;
    } else if (command == "write" && std::cin >> k) {
      std::snprintf(page.data(), page.size(), "%08ld", k);
      uint16_t n = 0;
      bool ok = PageAt(dat, k) && dos.Write(dat, page.data(), kPage, &n) == kDosOk && n == kPage;
      uint32_t end;
      if (ok && k % 2 == 0) {
        ok = dos.Seek(dat, 0, kSeekEnd, &end) == kDosOk && dos.Write(dat, "+", 1, &n) == kDosOk;
      }
      std::cout << (ok ? "ok" : "error") << std::endl;
    } else if (command == "read" && std::cin >> k) {
      uint16_t n = 0;
      uint32_t end = 0;
      bool ok = PageAt(dat, k) && dos.Read(dat, page.data(), kPage, &n) == kDosOk && n == kPage &&
                dos.Seek(dat, 0, kSeekEnd, &end) == kDosOk;
      page[8] = 0;
      std::cout << (ok ? "page " + std::string(page.data()) + " size " + std::to_string(end)
                       : "error")
                << std::endl;
    } else if (command == "log-open") {
      std::cout << (dos.Open("S:\\COH.LOG", kAccessReadWrite | kShareDenyNone, &log) == kDosOk
                        ? "ok"
                        : "error")
                << std::endl;
    } else if (command == "log-line") {
      uint16_t n = 0;
      DosError e = dos.Write(log, "line\r\n", 6, &n);
      std::cout << (e == kDosOk ? "ok" : "error " + std::to_string(e)) << std::endl;
    } else if (command == "log-close") {
      DosError e = dos.Close(log);
      std::cout << (e == kDosOk ? "ok" : "error " + std::to_string(e)) << std::endl;
    } else if (command == "count") {
      std::cout << RevalidationCount() << std::endl;
    } else if (command == "syncs") {
      std::cout << FileRequestCount(FileRequest::kChange) << std::endl;
    } else {
      std::cout << "error" << std::endl;
    }
  }
  return 0;
}
