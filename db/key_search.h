// Key search and traversal over an index's B-tree, through the page cache.
// Each index keeps its position in its FileControl's SearchPath.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "db/table.h"

namespace db {

constexpr size_t kMaxKeyBytes = 30;

// Unsigned byte order, the shorter key first when one is a prefix of the
// other; equal keys compare by record number when duplicates is set.
int CompareKeys(std::string_view a, std::string_view b, int32_t recordA, int32_t recordB,
                bool duplicates);
// Descends index k looking for (key, *record); cuts the key to K in place.
// DbOk tells whether it was found (code 0 when only not found); the path is
// left on the entry or just after the last smaller entry.
bool SearchIndex(Table& table, int k, int32_t* record, std::string* key);
// First entry of index k with the key: 10200 when none.
bool LocateKey(Table& table, int k, int32_t* record, const std::string& key);
// The entry after the current position: 10250 at the end, 10255 without a
// position.
bool AdvanceKey(Table& table, int k, int32_t* record, std::string* key);

}  // namespace db
