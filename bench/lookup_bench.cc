// Look-up of a caller by name: the engine's shared path against SQLite, at
// each user-file size.
//
//   lanthorn-lookup-bench [--sizes=1000,100000,1000000] [benchmark flags]
//       Google Benchmark: Engine/<users>/k<PageBufferK> and Sqlite/<users>
//   lanthorn-lookup-bench --count=SIDE --size=N --lookups=M
//       M look-ups on one side (engine, sqlite or cold: the engine with its
//       page cache dropped before each), then one line of DOS call counts
//       per look-up; run it under strace -c for the system calls.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/lookup_fixture.h"
#include "platform/dos/fake_dos.h"
#include "db/page_cache.h"
#include "platform/dos/dos_linux.h"
#include "userdb/user_record.h"

namespace {

// Look-ups cycle through this many names, so after 8192 of them the same sequence starts again.
constexpr size_t kPickedNames = 8192;
constexpr int kProgramPageBufferK = 10;  // what the sample configuration holds
constexpr int kLargestPageBufferK = 255;

// Built on first use and kept until the program ends. A std::map does not move its elements on
// insertion, so the pointers FilesFor hands out stay valid while further sizes are added.
std::map<int32_t, bench::LookupFiles>& Prepared() {
  static std::map<int32_t, bench::LookupFiles> files;
  return files;
}

// Prepares the files of one size at most once per run when that succeeds. A failure is printed and
// not remembered, so a later call for the same size tries again; callers must handle the null
// pointer.
const bench::LookupFiles* FilesFor(int32_t users) {
  auto it = Prepared().find(users);
  if (it != Prepared().end()) return &it->second;
  bench::LookupFiles files;
  std::string error;
  if (!bench::PrepareLookupFiles(users, &files, &error)) {
    std::fprintf(stderr, "lanthorn-lookup-bench: %s\n", error.c_str());
    return nullptr;
  }
  return &Prepared().emplace(users, files).first->second;
}

bool RightRecord(const uint8_t* record, const std::string& name) {
  return userdb::GetUserName(record) == name;
}

// Works with either side, as both offer the same Lookup signature. The first and last names are
// looked up and compared before timing starts, since the timed loop does not check its results; a
// side that returns the wrong record is reported as an error instead of a speed. `names` must not
// be empty.
template <class Side>
void RunLookups(benchmark::State& state, Side& side, const std::vector<std::string>& names) {
  uint8_t record[userdb::kUserRecordSize];
  for (const std::string& name : {names.front(), names.back()}) {
    if (!side.Lookup(name, record) || !RightRecord(record, name)) {
      state.SkipWithError(("wrong or missing record for " + name).c_str());
      return;
    }
  }
  size_t i = 0;
  for (auto _ : state) {
    bool found = side.Lookup(names[i], record);
    // Uses the result and one byte of the record, so that the compiler cannot drop the look-up as
    // dead code.
    benchmark::DoNotOptimize(found);
    benchmark::DoNotOptimize(record[4]);
    // Wraps by comparison instead of a remainder, which keeps a division out of the timed loop.
    if (++i == names.size()) i = 0;
  }
  // Lets the library report look-ups per second beside the time of each iteration.
  state.SetItemsProcessed(state.iterations());
}

// The engine is local to each call, so its destructor closes the table and resets the engine's
// global state before the next benchmark opens its own with another buffer size.
void EngineLookup(benchmark::State& state, int32_t users, int pageBufferK) {
  const bench::LookupFiles* files = FilesFor(users);
  if (!files) return state.SkipWithError("no files");
  bench::EngineSide engine;
  std::string error;
  if (!engine.Open(*files, pageBufferK, &error)) return state.SkipWithError(error.c_str());
  state.counters["page_buffers"] = engine.pageBuffers();
  state.counters["levels"] = files->nameIndexLevels;
  RunLookups(state, engine, bench::PickNames(users, kPickedNames));
}

void SqliteLookup(benchmark::State& state, int32_t users) {
  const bench::LookupFiles* files = FilesFor(users);
  if (!files) return state.SkipWithError("no files");
  bench::SqliteSide sqlite;
  std::string error;
  if (!sqlite.Open(*files, &error)) return state.SkipWithError(error.c_str());
  RunLookups(state, sqlite, bench::PickNames(users, kPickedNames));
}

// Splits at commas and moves past each one, so "1000,5000" gives 1000 and 5000 and a trailing
// comma adds nothing. An empty item between two commas becomes 0, as does text that is not a
// number.
std::vector<int32_t> ParseSizes(const std::string& text) {
  std::vector<int32_t> sizes;
  size_t start = 0;
  while (start < text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    sizes.push_back(static_cast<int32_t>(std::strtol(text.substr(start, comma - start).c_str(), nullptr, 10)));
    start = comma + 1;
  }
  return sizes;
}

// The count mode: look-ups with the DOS calls counted.
int CountLookups(const std::string& side, int32_t users, int lookups) {
  const bench::LookupFiles* files = FilesFor(users);
  if (!files) return 1;
  std::vector<std::string> names = bench::PickNames(users, kPickedNames);
  uint8_t record[userdb::kUserRecordSize];
  int wrong = 0;
  if (side == "sqlite") {
    bench::SqliteSide sqlite;
    std::string error;
    // The comma expression prints the message and then yields 1 as the exit status.
    if (!sqlite.Open(*files, &error)) return std::fprintf(stderr, "%s\n", error.c_str()), 1;
    for (int i = 0; i < lookups; ++i) {
      const std::string& name = names[static_cast<size_t>(i) % names.size()];
      if (!sqlite.Lookup(name, record) || !RightRecord(record, name)) ++wrong;
    }
    std::printf("side=sqlite users=%d lookups=%d wrong=%d\n", users, lookups, wrong);
    return wrong == 0 ? 0 : 1;
  }
  // Declared before the engine, so it is destroyed after it, and installed before Open, so the
  // engine's files are opened through the counter.
  platform::FaultyDos counting;  // no faults: it only counts
  platform::SetDos(&counting);
  bench::EngineSide engine;
  std::string error;
  if (!engine.Open(*files, kProgramPageBufferK, &error)) {
    platform::SetDos(nullptr);
    return std::fprintf(stderr, "%s\n", error.c_str()), 1;
  }
  const bool cold = side == "cold";
  // Watching the index file separates its reads from those of the data file; the watched reads are
  // printed as page_reads.
  counting.WatchName(db::DbFileName(engine.table()->IndexFile));
  // Comes after Open, so that log-on, buffer set-up and opening the table do not count towards the
  // look-ups.
  counting.ResetCounts();
  for (int i = 0; i < lookups; ++i) {
    // Dropping the pages inside the loop makes each look-up start without cached pages, even when
    // its name was used before.
    if (cold) db::DiscardTablePages(*engine.table());
    const std::string& name = names[static_cast<size_t>(i) % names.size()];
    if (!engine.Lookup(name, record) || !RightRecord(record, name)) ++wrong;
  }
  // Avoids a division by zero when no look-ups were asked for.
  double n = lookups > 0 ? lookups : 1;
  std::printf(
      "side=%s users=%d lookups=%d wrong=%d levels=%d page_buffers=%d dos_calls=%.2f "
      "reads=%.2f seeks=%.2f locks=%.2f unlocks=%.2f page_reads=%.2f\n",
      side.c_str(), users, lookups, wrong, files->nameIndexLevels, engine.pageBuffers(),
      counting.Calls(platform::DosOp::kAny) / n, counting.Calls(platform::DosOp::kRead) / n,
      counting.Calls(platform::DosOp::kSeek) / n, counting.Calls(platform::DosOp::kLockRegion) / n,
      counting.Calls(platform::DosOp::kUnlockRegion) / n,
      counting.WatchedCalls(platform::DosOp::kRead) / n);
  // Closes the table while the counter is still installed, and only then takes the counter out.
  engine.Close();
  platform::SetDos(nullptr);
  return wrong == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string sizes = "1000,100000,1000000";
  std::string count;
  int32_t size = 1000;
  int lookups = 10000;
  // The loop starts at argument 0, so the program name stays first, where benchmark::Initialize
  // expects it.
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i];
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. The offsets 8, 7 and 10 are the lengths of the prefixes. "--sizes=" and "--size="
    // differ in their seventh letter onwards, so neither is taken for the other.
    if (a.rfind("--sizes=", 0) == 0) sizes = a.substr(8);
    else if (a.rfind("--count=", 0) == 0) count = a.substr(8);
    else if (a.rfind("--size=", 0) == 0) size = static_cast<int32_t>(std::atol(a.c_str() + 7));
    else if (a.rfind("--lookups=", 0) == 0) lookups = std::atoi(a.c_str() + 10);
    else rest.push_back(argv[i]);
  }
  if (!count.empty()) return CountLookups(count, size, lookups);

  for (int32_t users : ParseSizes(sizes)) {
    if (!FilesFor(users)) return 1;  // written before any timing starts
    std::string n = std::to_string(users);
    // Gives names such as "Engine/1000/k10", which the library's filter flag can select. The
    // arguments after the function are stored and passed to it on each run.
    benchmark::RegisterBenchmark(("Engine/" + n + "/k" + std::to_string(kProgramPageBufferK)).c_str(),
                                 EngineLookup, users, kProgramPageBufferK);
    benchmark::RegisterBenchmark(("Engine/" + n + "/k" + std::to_string(kLargestPageBufferK)).c_str(),
                                 EngineLookup, users, kLargestPageBufferK);
    benchmark::RegisterBenchmark(("Sqlite/" + n).c_str(), SqliteLookup, users);
  }
  int restCount = static_cast<int>(rest.size());
  // Initialize removes the flags it recognises from the list and lowers the count to match, which
  // is why it gets a copy of the arguments without this program's own options.
  benchmark::Initialize(&restCount, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
