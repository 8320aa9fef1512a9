// lanthorn-mktable: writes a sample table for benchmarks and manual tests.
//   lanthorn-mktable DATA INDEX RECORDS [RECORD_LENGTH [KEY_LENGTH [FILL]]]
// Record N holds N in its first 4 bytes; one index maps the key "N" and the
// record number, zero-padded to the key length, to record N.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tablewriter/table_writer.h"

namespace {

int Number(const char* text, int fallback) {
  if (!text) return fallback;
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  return end && *end == '\0' ? static_cast<int>(v) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 7) {
    std::fprintf(stderr,
                 "usage: lanthorn-mktable DATA INDEX RECORDS [RECORD_LENGTH [KEY_LENGTH [FILL]]]\n");
    return 2;
  }
  tablewriter::TableSpec spec;
  spec.recordCount = Number(argv[3], 0);
  spec.recordLength = Number(argc > 4 ? argv[4] : nullptr, 258);
  tablewriter::IndexSpec index;
  index.keyLength = Number(argc > 5 ? argv[5] : nullptr, 23);
  index.fill = Number(argc > 6 ? argv[6] : nullptr, tablewriter::kMaxEntries);
  if (spec.recordCount < 0 || index.keyLength < 1 || index.keyLength > tablewriter::kMaxKeyLength) {
    std::fprintf(stderr, "lanthorn-mktable: bad number\n");
    return 2;
  }
  index.entries.reserve(spec.recordCount);
  for (int32_t r = 1; r <= spec.recordCount; ++r) {
    std::string digits = std::to_string(r);
    std::string key = "N" + std::string(index.keyLength > 1 + static_cast<int>(digits.size())
                                            ? index.keyLength - 1 - digits.size()
                                            : 0,
                                        '0') +
                      digits;
    index.entries.push_back({key, r});
  }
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
