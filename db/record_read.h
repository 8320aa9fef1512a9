// Direct record reads: record N is the L bytes at N x L of the data file.
// The buffer must hold at least L bytes (Files[0].SlotSize).
#pragma once
#include <cstdint>

#include "db/table.h"

namespace db {

bool ReadRecord(Table& table, int32_t record, void* buffer);
// ReadRecord; 10140 becomes 10361.
bool ReadRecordDirect(Table& table, int32_t record, void* buffer);
// ReadRecordDirect; after a DOS failure, bytes 5..L alone (10205 when they
// arrived, 10384 when that read met a DOS failure too).
bool ReadRecordPartial(Table& table, int32_t record, void* buffer);

}  // namespace db
