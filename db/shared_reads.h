// Reads under the table's temporary read lock: the lock is taken, other
// nodes' changes applied, the one read or look-up made, the lock released.
// A DOS failure (typically a lock conflict with another node) is reported
// as a class-2 code the caller retries: 10363 for records, 10364 for keys.
#pragma once
#include <cstdint>
#include <string>

#include "db/table.h"

namespace db {

// Record N (L bytes into `buffer`) under the read lock.
bool ReadRecordShared(Table& table, int32_t record, void* buffer);
// LocateKey of index k under the read lock: `record` gets the record
// number of the first entry with the key (at most 30 characters).
bool LocateKeyShared(Table& table, int k, int32_t& record, const std::string& key);

}  // namespace db
