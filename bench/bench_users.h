// User files for the benchmarks: the host's USERFILE (258-byte records, key
// 1 the packed name, key 2 the security key) of any size, with generated
// callers "Bench Caller 0000042" and the like, plus named callers first.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct BenchCaller {
  std::string name;
  uint8_t screenLength = 24;
};

struct BenchUserFile {
  int32_t users = 0;
  int nameIndexLevels = 0;
};

// Generated caller i (0-based); distinct for every i below 10,000,000.
std::string BenchUserName(int32_t i);

// Writes <dataDir>/USERFILE.DAT, .IX and a clean .DIA for 250 stations:
// the named callers as records 1.., then generated ones up to `users` in
// all. False with a message in *error on failure.
bool WriteBenchUserFile(const std::string& dataDir, int32_t users,
                        const std::vector<BenchCaller>& named, BenchUserFile* result,
                        std::string* error);

// The name of record N (1-based) of a file written with `named` first.
std::string BenchRecordName(int32_t record, const std::vector<BenchCaller>& named);

}  // namespace bench
