// lanthorn-bench-host: a host that keeps changing a shared user file while
// doors read it.
//
//   lanthorn-bench-host TABLE STATION MAXSTATIONS INTERVAL_MS SECONDS FIRST LAST
//
// Every INTERVAL_MS it takes TABLE (its DOS name without extension)
// exclusively, one attempt per millisecond until it has it, rewrites one
// record between FIRST and LAST under the journal (a changed phone field),
// posts every file of the table as changed to the other stations and
// releases the table. At the end (after SECONDS, or at SIGTERM) it prints
// "updates=N failed_takes=M".
#include <signal.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/hoststandin/host_standin.h"
#include "userdb/user_record.h"

namespace {

constexpr long kNanosPerMilli = 1000000;

volatile sig_atomic_t g_stop = 0;

void OnTerminate(int) { g_stop = 1; }

void SleepMillis(long ms) {
  timespec t{ms / 1000, (ms % 1000) * kNanosPerMilli};
  nanosleep(&t, nullptr);
}

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr,
                 "usage: lanthorn-bench-host TABLE STATION MAXSTATIONS INTERVAL_MS SECONDS FIRST LAST\n");
    return 2;
  }
  hoststandin::HostStandIn host;
  if (!host.Open(argv[1], static_cast<int16_t>(std::atoi(argv[2])),
                 static_cast<int16_t>(std::atoi(argv[3])))) {
    std::fprintf(stderr, "lanthorn-bench-host: cannot open %s\n", argv[1]);
    return 1;
  }
  const long interval = std::atol(argv[4]);
  const double end = Now() + std::atof(argv[5]);
  const int32_t first = std::atoi(argv[6]), last = std::atoi(argv[7]);
  // Every index, the data file and the summary bit.
  const uint8_t allChanged = static_cast<uint8_t>((1u << (host.indexCount() + 2)) - 1);
  long updates = 0, failedTakes = 0;
  int32_t record = first;
  struct sigaction stop {};
  stop.sa_handler = OnTerminate;
  sigaction(SIGTERM, &stop, nullptr);
  while (Now() < end && !g_stop) {
    if (!host.TakeExclusive()) {
      ++failedTakes;
      SleepMillis(1);
      continue;
    }
    hoststandin::Update update;
    userdb::UserRecord r;
    r.SetUserName("Bench Host Change");
    r.SetPhone("555-" + std::to_string(updates % 10000));
    hoststandin::Bytes bytes(r.data(), r.data() + userdb::kUserRecordSize);
    update.records.push_back({record, bytes});
    bool ok = host.Apply(update) && host.Post(allChanged);
    ok = host.ReleaseExclusive() && ok;
    if (!ok) {
      std::fprintf(stderr, "lanthorn-bench-host: update failed\n");
      return 1;
    }
    ++updates;
    record = record >= last ? first : record + 1;
    SleepMillis(interval);
  }
  std::printf("updates=%ld failed_takes=%ld\n", updates, failedTakes);
  return 0;
}
