// lanthorn-benchusers: writes a benchmark user file into a directory.
//
//   lanthorn-benchusers DATADIR USERS [NAME:SCREENLENGTH ...]
//
// The named callers become records 1.. with their screen lengths; then
// generated callers fill the file up to USERS records. Prints the number of
// levels of the name index.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_users.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: lanthorn-benchusers DATADIR USERS [NAME:SCREENLENGTH ...]\n");
    return 2;
  }
  std::vector<bench::BenchCaller> named;
  for (int i = 3; i < argc; ++i) {
    std::string a = argv[i];
    size_t colon = a.rfind(':');
    if (colon == std::string::npos) {
      named.push_back({a, 24});
    } else {
      named.push_back({a.substr(0, colon), static_cast<uint8_t>(std::atoi(a.c_str() + colon + 1))});
    }
  }
  long users = std::strtol(argv[2], nullptr, 10);
  if (users < static_cast<long>(named.size()) || users > 9000000) {
    std::fprintf(stderr, "lanthorn-benchusers: bad number of users\n");
    return 2;
  }
  bench::BenchUserFile result;
  std::string error;
  if (!bench::WriteBenchUserFile(argv[1], static_cast<int32_t>(users), named, &result, &error)) {
    std::fprintf(stderr, "lanthorn-benchusers: %s\n", error.c_str());
    return 1;
  }
  std::printf("%d users, name index %d levels\n", result.users, result.nameIndexLevels);
  return 0;
}
