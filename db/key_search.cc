/*
 * Finds keys in an index's tree of pages and steps through its entries in key order. SearchIndex
 * goes down from the root and notes page and position per level in the index's SearchPath;
 * AdvanceKey carries on from that path, and LocateKey joins the two for indexes with duplicates.
 * SearchIndex and AdvanceKey clear PathValid before they read a page and set it again only on
 * completion, so a failed read leaves no position.
 */
#include "db/key_search.h"

#include "db/db_status.h"
#include "db/index_page.h"
#include "db/page_cache.h"

namespace db {

namespace {

bool IndexNumberValid(const Table& table, int k) { return k >= 1 && k <= table.IndexCount; }

std::string CutKey(const std::string& key, size_t length) {
  return key.size() > length ? key.substr(0, length) : key;
}

// Entry count of a cached page; FetchPage only caches counts of 0 to 62.
int EntryCount(const PageBuffer* buffer) { return PageEntryCount(buffer->Image); }

// The subtree right of the entry at `position` (0: the leftmost); a
// position past the entries (a page that shrank) has none.
int32_t SubtreeAt(const PageBuffer* buffer, int position) {
  if (position > EntryCount(buffer)) return 0;
  return EntrySubtree(buffer->Image, position);
}

}  // namespace

int CompareKeys(std::string_view a, std::string_view b, int32_t recordA, int32_t recordB,
                bool duplicates) {
  size_t common = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < common; ++i) {
    // Plain char may be signed, which would sort 0xE1 before 0x7A; as unsigned bytes 0xE1 is the
    // greater.
    auto x = static_cast<uint8_t>(a[i]);
    auto y = static_cast<uint8_t>(b[i]);
    if (x != y) return x > y ? 1 : -1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  if (!duplicates || recordA == recordB) return 0;
  return recordA > recordB ? 1 : -1;
}

bool SearchIndex(Table& table, int k, int32_t* record, std::string* key) {
  ClearDbStatus();
  FileControl& f = table.Files[k];
  SearchPath& path = f.Path;
  path.PathValid = false;
  *key = CutKey(*key, f.KeyLength);

  bool found = false;
  int depth = 0;
  int32_t page = f.Root;
  while (page != 0 && !found) {
    if (depth == kSearchPathLevels) {
      SetDbError(kDbCorruptFile);  // deeper than the path: a cycle or damage
      return false;
    }
    ++depth;
    SearchPathEntry& level = path.Entries[depth - 1];
    level.Page = page;
    PageBuffer* buffer = FetchPage(table, page, k);
    if (!buffer) return false;
    const uint8_t* image = buffer->Image;
    int low = 1;
    int high = EntryCount(buffer);
    int mid = 0;
    while (low <= high) {
      mid = static_cast<int>(static_cast<unsigned>(low + high) / 2);
      int r = CompareKeys(*key, EntryKeyView(image, mid, f.KeyLength), *record,
                          EntryRecord(image, mid), f.Duplicates);
      // A match passes both tests and ends the loop with low - high at 2; a miss ends it at 1.
      // With three entries and a match at mid 2, high becomes 1 and low 3.
      if (r <= 0) high = mid - 1;
      if (r >= 0) low = mid + 1;
    }
    if (low - high > 1) {
      *record = EntryRecord(image, mid);
      high = mid;
      found = true;
    } else {
      // After a miss high counts the entries smaller than the key, so the subtree right of entry
      // high is the one that can hold it; 0 takes the leftmost.
      page = EntrySubtree(image, high);
    }
    level.Position = static_cast<uint8_t>(high);
  }
  // A level at position 0 has no smaller entry on its page. Dropping such levels from the bottom
  // leaves the path on the last smaller entry, or at depth 0 when the key sorts before the whole
  // index.
  if (!found) {
    while (depth > 0 && path.Entries[depth - 1].Position == 0) --depth;
  }
  path.Depth = static_cast<uint8_t>(depth);
  path.PathValid = true;
  DbStatus().DbOk = found;
  return found;
}

bool AdvanceKey(Table& table, int k, int32_t* record, std::string* key) {
  ClearDbStatus();
  if (!IndexNumberValid(table, k)) {
    SetDbError(kDbAdvanceBadIndex);
    return false;
  }
  FileControl& f = table.Files[k];
  SearchPath& path = f.Path;
  if (!path.PathValid) {
    SetDbError(kDbNoPosition);
    return false;
  }
  path.PathValid = false;

  int depth = path.Depth;
  PageBuffer* buffer = nullptr;
  int32_t next = f.Root;
  if (depth > 0) {
    buffer = FetchPage(table, path.Entries[depth - 1].Page, k);
    if (!buffer) return false;
    next = SubtreeAt(buffer, path.Entries[depth - 1].Position);
  }
  while (next != 0) {
    if (depth == kSearchPathLevels) {
      SetDbError(kDbCorruptFile);
      return false;
    }
    ++depth;
    path.Entries[depth - 1] = SearchPathEntry{next, 0};
    path.Depth = static_cast<uint8_t>(depth);
    buffer = FetchPage(table, next, k);
    if (!buffer) return false;
    next = PageLeftSubtree(buffer->Image);
  }
  if (depth > 0) {
    // A used-up page hands over to its parent, whose position is the entry left of the subtree
    // just finished, so the parent's next entry is the successor.
    while (depth >= 2 && path.Entries[depth - 1].Position >= EntryCount(buffer)) {
      --depth;
      buffer = FetchPage(table, path.Entries[depth - 1].Page, k);
      if (!buffer) return false;
    }
    SearchPathEntry& level = path.Entries[depth - 1];
    if (level.Position < EntryCount(buffer)) {
      ++level.Position;
      *key = EntryKey(buffer->Image, level.Position, f.KeyLength);
      *record = EntryRecord(buffer->Image, level.Position);
    } else {
      depth = 0;  // the whole index has been passed
    }
  }
  path.Depth = static_cast<uint8_t>(depth);
  path.PathValid = true;
  if (depth == 0) {
    SetDbError(kDbEndOfIndex);
    return false;
  }
  return true;
}

bool LocateKey(Table& table, int k, int32_t* record, const std::string& key) {
  std::string copy = CutKey(key, kMaxKeyBytes);
  if (!IndexNumberValid(table, k)) {
    ClearDbStatus();
    SetDbError(kDbLocateBadIndex);
    return false;
  }
  *record = 0;
  // Record 0 sorts before positive record numbers, so with duplicates the search stops just before
  // the first entry with the key and AdvanceKey fetches it: for SAME under records 3, 7 and 9 it
  // gives 3.
  bool found = SearchIndex(table, k, record, &copy);
  if (!found && table.Files[k].Duplicates && DbStatus().DbErrorCode == kDbOk) {
    std::string next;
    found = AdvanceKey(table, k, record, &next) && next == copy;
  }
  if (!found) {
    int16_t code = DbStatus().DbErrorCode;
    // Codes outside the not-found class, such as a short read, stay as set, so callers can tell a
    // failed search from a missing key.
    if (code == kDbOk || ErrorClassOf(code) == kClassNotFound) SetDbError(kDbKeyNotFound);
    return false;
  }
  ClearDbStatus();
  return true;
}

}  // namespace db
