// lanthorn-mktable: writes a sample table for benchmarks and manual tests.
//   lanthorn-mktable DATA INDEX RECORDS [RECORD_LENGTH [KEY_LENGTH [FILL]]]
// Record N holds N in its first 4 bytes; one index maps the key "N" and the
// record number, zero-padded to the key length, to record N.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tablewriter/table_writer.h"
#include "tools/cli/standard_options.h"

#ifndef LANTHORN_VERSION
#define LANTHORN_VERSION "unknown"
#endif

namespace {

constexpr int kUsageError = 2;
constexpr long kMostRecords = 10000000;
constexpr long kLongestRecord = 65520;
constexpr int kLeastFill = 2;

constexpr const char* kUsage =
    "usage: lanthorn-mktable DATA INDEX RECORDS [RECORD_LENGTH [KEY_LENGTH [FILL]]]\n"
    "       lanthorn-mktable --help | --version\n"
    "Writes a table of the host's database engine: the data file DATA with RECORDS\n"
    "records of RECORD_LENGTH bytes (26 to 65520, default 258), record N holding N in\n"
    "its first 4 bytes, and the index file INDEX with one key of KEY_LENGTH (1 to 30,\n"
    "default 23), \"N\" and the zero-padded record number, FILL entries a page (2 to\n"
    "62, default 62). Prints the records, the index's root, levels and pages.\n";

int Usage(const std::string& problem) {
  std::fprintf(stderr, "lanthorn-mktable: %s\n%s", problem.c_str(), kUsage);
  return kUsageError;
}

// argv[at] as a number in [low, high], or `fallback` when not given.
bool Number(int argc, char** argv, int at, long fallback, long low, long high, long* out) {
  if (at >= argc) {
    *out = fallback;
    return true;
  }
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an older error would
  // otherwise reject a good number.
  errno = 0;
  long v = std::strtol(argv[at], &end, 10);
  // The first test catches text with no digits, including an empty argument; the second catches
  // trailing text such as "12x".
  if (end == argv[at] || *end != '\0' || errno != 0 || v < low || v > high) return false;
  *out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (tools::AnswerStandardOption(argc, argv, "lanthorn-mktable", kUsage)) return 0;
  // This runs before the numbers are parsed, so "-5" is reported as an unknown option and not as
  // out of range. A file name starting with "-" needs a "./" in front.
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] == '-') return Usage(std::string("unknown option ") + argv[i]);
  // argc counts the program name, so 4 to 7 means three to six arguments; argv[1] to argv[3] exist
  // from here on.
  if (argc < 4 || argc > 7) return Usage("DATA, INDEX and RECORDS, then up to three numbers");
  long records = 0, length = 0, keyLength = 0, fill = 0;
  if (!Number(argc, argv, 3, 0, 0, kMostRecords, &records))
    return Usage("RECORDS is 0 to " + std::to_string(kMostRecords));
  if (!Number(argc, argv, 4, 258, 26, kLongestRecord, &length))
    return Usage("RECORD_LENGTH is 26 to " + std::to_string(kLongestRecord));
  if (!Number(argc, argv, 5, 23, 1, tablewriter::kMaxKeyLength, &keyLength))
    return Usage("KEY_LENGTH is 1 to " + std::to_string(tablewriter::kMaxKeyLength));
  if (!Number(argc, argv, 6, tablewriter::kMaxEntries, kLeastFill, tablewriter::kMaxEntries, &fill))
    return Usage("FILL is 2 to " + std::to_string(tablewriter::kMaxEntries));

  tablewriter::TableSpec spec;
  // The limits checked above keep these values within int32_t, so the casts lose nothing.
  spec.recordCount = static_cast<int32_t>(records);
  spec.recordLength = static_cast<int32_t>(length);
  tablewriter::IndexSpec index;
  index.keyLength = static_cast<int>(keyLength);
  index.fill = static_cast<int>(fill);
  index.entries.reserve(static_cast<size_t>(spec.recordCount));
  // Record numbers start at 1. While the digits fit the key, the padding makes text order equal to
  // number order, so the entries are added in ascending key order.
  for (int32_t r = 1; r <= spec.recordCount; ++r) {
    std::string digits = std::to_string(r);
    // With key length 23, record 42 gets 23 - 1 - 2 = 20 zeros between "N" and "42". The lengths
    // are compared before subtracting because digits.size() is unsigned and a negative count would
    // wrap; when the digits leave no room, no zeros are added.
    std::string key = "N" + std::string(index.keyLength > 1 + static_cast<int>(digits.size())
                                            ? index.keyLength - 1 - digits.size()
                                            : 0,
                                        '0') +
                      digits;
    index.entries.push_back({key, r});
  }
  // The index is moved to spare a copy of its entries, so it must not be used after this line.
  spec.indexes.push_back(std::move(index));
  tablewriter::WriteResult result = tablewriter::WriteTable(spec, argv[1], argv[2]);
  if (!result.ok) {
    std::fprintf(stderr, "lanthorn-mktable: %s\n", result.error.c_str());
    return 1;
  }
  std::printf("%d records, index root %d, %d levels, %d pages\n", spec.recordCount,
              result.indexes[0].root, result.indexes[0].levels, result.indexes[0].treePages);
  return 0;
}
