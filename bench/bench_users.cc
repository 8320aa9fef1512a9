/*
 * Builds the whole user file in memory as a table specification and passes it to the table writer
 * in a single call. RecordFor derives a record purely from its number and the named callers, so
 * the data pass and the index pass can each build it separately and still agree on every key.
 * WriteBenchUserFile adds the dialog file last and fills in the result only when both writes have
 * succeeded.
 */
#include "bench/bench_users.h"

#include <cstdio>
#include <cstring>

#include "tablewriter/dialog_writer.h"
#include "tablewriter/table_writer.h"
#include "userdb/packed_name.h"
#include "userdb/user_record.h"

namespace bench {

namespace {

constexpr int kIndexCount = 2;
constexpr int kDialogStations = 250;
constexpr int kSecurityKeyLength = 2 + static_cast<int>(userdb::kSecurityKeyNameLength);

// Must stay deterministic, because it runs twice for each record: once for the key entries and
// once for the data bytes. Security levels run from 10 to 99 and repeat every 90 records, so
// records 5 and 95 both get level 15.
userdb::UserRecord RecordFor(int32_t record, const std::vector<BenchCaller>& named) {
  userdb::UserRecord r;
  uint8_t screen = 24;
  if (record <= static_cast<int32_t>(named.size())) screen = named[record - 1].screenLength;
  r.SetUserName(BenchRecordName(record, named));
  r.SetNameLineText("Benchville, BV");
  r.SetPhone("555-0" + std::to_string(record % 1000));
  r.SetSecurityLevel(static_cast<uint16_t>(10 + record % 90));
  r.SetScreenLength(screen);
  r.SetHotKeys(1);
  return r;
}

}  // namespace

std::string BenchUserName(int32_t i) {
  char text[32];
  std::snprintf(text, sizeof text, "Bench Caller %07d", static_cast<int>(i));
  return text;
}

std::string BenchRecordName(int32_t record, const std::vector<BenchCaller>& named) {
  if (record <= static_cast<int32_t>(named.size())) return named[record - 1].name;
  // With two named callers, record 3 becomes generated caller 0.
  return BenchUserName(record - 1 - static_cast<int32_t>(named.size()));
}

bool WriteBenchUserFile(const std::string& dataDir, int32_t users,
                        const std::vector<BenchCaller>& named, BenchUserFile* result,
                        std::string* error) {
  tablewriter::TableSpec spec;
  spec.recordLength = static_cast<int32_t>(userdb::kUserRecordSize);
  spec.recordCount = users;
  // Holds `named` by reference, which is valid because WriteTable runs before this function
  // returns.
  spec.fillRecord = [&named](int32_t n, uint8_t* bytes) {
    userdb::UserRecord r = RecordFor(n, named);
    std::memcpy(bytes, r.data(), userdb::kUserRecordSize);
  };
  tablewriter::IndexSpec nameIndex;
  nameIndex.keyLength = static_cast<int>(userdb::kNameKeyLength);
  tablewriter::IndexSpec securityIndex;
  securityIndex.keyLength = kSecurityKeyLength;
  securityIndex.duplicates = true;
  nameIndex.entries.reserve(static_cast<size_t>(users));
  securityIndex.entries.reserve(static_cast<size_t>(users));
  for (int32_t n = 1; n <= users; ++n) {
    userdb::UserRecord r = RecordFor(n, named);
    std::string key;
    userdb::BuildUserKey(key, r.data(), userdb::kNameKey);
    nameIndex.entries.push_back({key, n});
    userdb::BuildUserKey(key, r.data(), userdb::kSecurityKey);
    securityIndex.entries.push_back({key, n});
  }
  spec.indexes = {std::move(nameIndex), std::move(securityIndex)};

  const std::string base = dataDir + "/USERFILE";
  tablewriter::WriteResult written = tablewriter::WriteTable(spec, base + ".DAT", base + ".IX");
  if (!written.ok) {
    *error = "user file: " + written.error;
    return false;
  }
  // One slot more than there are stations, 251 in all, zeroed before CleanDialog gets them.
  tablewriter::Bytes slots(
      static_cast<size_t>(tablewriter::SlotSize(kIndexCount) * (kDialogStations + 1)), 0);
  if (!tablewriter::WriteBytes(base + ".DIA", tablewriter::CleanDialog(slots))) {
    *error = "cannot write " + base + ".DIA";
    return false;
  }
  result->users = users;
  result->nameIndexLevels = written.indexes[0].levels;
  return true;
}

}  // namespace bench
