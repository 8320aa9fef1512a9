/*
 * Writes a table to disk in two steps: the data file is streamed out in chunks, then the B-trees
 * are built in memory, laid side by side in one buffer and written as the index file. BuildIndex
 * hands its numbered pages and layout to WriteTable, which alone knows where an index's section
 * starts and so places the pages, free links and headers. Errors travel back as a false return
 * with a text in the result. The data file comes first, so it is already on disk when an index is
 * refused.
 */
#include "tablewriter/table_writer.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <unordered_map>
#include <unordered_set>

namespace tablewriter {

namespace {

// Slot 0 is as long as a record and must hold the whole header.
constexpr int32_t kMinRecordLength = kHeaderBytes;
constexpr int kMaxIndexes = 5;
// With a fill of 1, two entries would make 2 pages and 1 separator, leaving one page empty; from 2
// up, each page gets an entry.
constexpr int kMinFill = 2;
constexpr size_t kWriteChunk = 1 << 20;

// Closes the file on early returns; the normal path releases it and calls fclose itself to see the
// result.
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Unsigned bytes, the shorter first on a common prefix.
int CompareBytes(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // char may be signed, which would sort 0x80 before 'A'.
    auto x = static_cast<uint8_t>(a[i]), y = static_cast<uint8_t>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Page numbers 1, 2, ... skipping the free pages.
class PageNumbers {
 public:
  explicit PageNumbers(const std::vector<int32_t>& skip) : skip_(skip.begin(), skip.end()) {}
  int32_t Next() {
    // Starts at 1 because row 0 holds the headers; with 2 and 9 skipped the numbers run 1, 3, 4,
    // ... 8, 10.
    do ++last_;
    while (skip_.count(last_));
    return last_;
  }

 private:
  std::unordered_set<int32_t> skip_;
  int32_t last_ = 0;
};

struct BuiltPage {
  int32_t number;
  Bytes bytes;
};

struct BuiltIndex {
  IndexLayout layout;
  std::vector<BuiltPage> pages;
  // Counts free pages as well as tree pages; it sets the header's slot count and how many rows the
  // file needs.
  int32_t highestPage = 0;
};

// Bottom-up: a level of entries e[0..N) with children c[0..N] (c[j] left of
// e[j]) becomes p pages with one separator between neighbours, the
// separators and the new pages forming the level above.
bool BuildIndex(const IndexSpec& spec, BuiltIndex* out, std::string* error) {
  int k = spec.keyLength;
  if (k < 1 || k > kMaxKeyLength || spec.fill < kMinFill || spec.fill > kMaxEntries) {
    *error = "key length must be 1-30 and fill 2-62";
    return false;
  }
  std::vector<PageEntry> level;
  level.reserve(spec.entries.size());
  for (const IndexEntry& e : spec.entries) {
    // Cut before sorting, so keys that differ only past keyLength count as equal in the check
    // below.
    level.push_back({e.record, 0, e.key.substr(0, std::min<size_t>(e.key.size(), k))});
  }
  bool dups = spec.duplicates;
  std::sort(level.begin(), level.end(), [dups](const PageEntry& a, const PageEntry& b) {
    int c = CompareBytes(a.key, b.key);
    if (c != 0) return c < 0;
    return dups && a.record < b.record;
  });
  // Sorting has put equal keys side by side, and equal records too when duplicates are allowed, so
  // comparing neighbours finds them all.
  for (size_t i = 1; i < level.size(); ++i) {
    if (CompareBytes(level[i - 1].key, level[i].key) == 0 &&
        (!dups || level[i - 1].record == level[i].record)) {
      *error = "equal entries in an index (duplicates need distinct records)";
      return false;
    }
  }
  PageNumbers numbers(spec.freePages);
  // One child more than entries; the zeros mark the bottom level as leaves.
  std::vector<int32_t> children(level.size() + 1, 0);
  out->layout.pageSize = PageSize(k);
  while (!level.empty()) {
    size_t n = level.size();
    size_t f = static_cast<size_t>(spec.fill);
    // With 50 entries and fill 5 this gives 56 / 6 = 9 pages. 8 entries become separators and 42
    // stay, so six pages hold 5 and three hold 4. The 8 separators then make pages of 4 and 3
    // under a root of 1: three levels, 12 pages.
    size_t pages = (n + 1 + f) / (f + 1);  // ceil((n + 1) / (f + 1))
    size_t inPages = n - (pages - 1);
    std::vector<PageEntry> upper;
    std::vector<int32_t> upperChildren;
    upper.reserve(pages - 1);
    upperChildren.reserve(pages);
    size_t idx = 0;
    for (size_t p = 0; p < pages; ++p) {
      size_t count = inPages / pages + (p < inPages % pages ? 1 : 0);
      std::vector<PageEntry> entries(level.begin() + idx, level.begin() + idx + count);
      // An entry's subtree is the child to its right; the child left of the page's first entry
      // goes into the page head instead.
      for (size_t t = 0; t < count; ++t) entries[t].subtree = children[idx + t + 1];
      int32_t number = numbers.Next();
      out->pages.push_back({number, EncodePage(k, children[idx], entries)});
      out->highestPage = std::max(out->highestPage, number);
      upperChildren.push_back(number);
      idx += count;
      // The separator moves up and is stored in no page of this level. Stepping over it makes its
      // right child the next page's leftmost one; its own subtree is set when the upper level is
      // written.
      if (p + 1 < pages) upper.push_back(level[idx++]);
    }
    // The last round makes a single page, so the level becomes empty and children holds just the
    // root.
    level = std::move(upper);
    children = std::move(upperChildren);
    ++out->layout.levels;
  }
  out->layout.root = out->layout.levels ? children[0] : 0;
  out->layout.treePages = static_cast<int32_t>(out->pages.size());
  // A free page can lie beyond the tree's last page, and the file must still have a row for it.
  for (int32_t p : spec.freePages) {
    if (p < 1) {
      *error = "free page numbers start at 1";
      return false;
    }
    out->highestPage = std::max(out->highestPage, p);
  }
  return true;
}

bool WriteAll(std::FILE* f, const uint8_t* data, size_t size) {
  return std::fwrite(data, 1, size, f) == size;
}

bool WriteDataFile(const TableSpec& spec, const std::string& path, std::string* error) {
  int32_t length = spec.recordLength;
  std::unordered_map<int32_t, int32_t> freeLink;  // slot -> next in the chain
  for (size_t i = 0; i < spec.freeSlots.size(); ++i) {
    // Free slots 7, 3 give the links 7 -> 3 and 3 -> 0, where 0 ends the chain.
    freeLink[spec.freeSlots[i]] = i + 1 < spec.freeSlots.size() ? spec.freeSlots[i + 1] : 0;
  }
  // Checked before fopen, which would empty an existing file.
  for (int32_t s : spec.freeSlots) {
    if (s < 1 || s > spec.recordCount) {
      *error = "free slots must be records 1..count";
      return false;
    }
  }
  File f(std::fopen(path.c_str(), "wb"));
  if (!f) {
    *error = "cannot create " + path;
    return false;
  }
  Header h;
  h.freeHead = spec.freeSlots.empty() ? 0 : spec.freeSlots.front();
  h.freeCount = static_cast<int32_t>(spec.freeSlots.size());
  h.slotCount = spec.recordCount + 1;
  h.slotSize = length;
  h.word16 = static_cast<int32_t>(spec.indexes.size());
  h.flag = spec.notClosedProperly ? 1 : 0;
  Bytes chunk;
  chunk.reserve(kWriteChunk + length);
  Bytes header = EncodeHeader(h);
  chunk.insert(chunk.end(), header.begin(), header.end());
  // Pads the header to a full slot, so record r starts at r x length. A length under 26 would cut
  // the header; WriteTable refuses it beforehand.
  chunk.resize(length, 0);
  for (int32_t r = 1; r <= spec.recordCount; ++r) {
    size_t at = chunk.size();
    chunk.resize(at + length, 0);
    // Taken after the resize, which may move the buffer. The slot is already zero, so whatever is
    // not set below stays 0.
    uint8_t* rec = &chunk[at];
    auto link = freeLink.find(r);
    if (link != freeLink.end()) {
      PutLE32(rec, link->second);
    } else if (spec.fillRecord) {
      spec.fillRecord(r, rec);
    } else {
      PutLE32(rec, r);
    }
    if (chunk.size() >= kWriteChunk) {
      if (!WriteAll(f.get(), chunk.data(), chunk.size())) break;
      chunk.clear();
    }
  }
  bool ok = WriteAll(f.get(), chunk.data(), chunk.size());
  // fclose stands first so that it runs even after a failed write. Its result counts because
  // buffered bytes may reach the disk only then; release keeps FileCloser from closing twice.
  ok = std::fclose(f.release()) == 0 && ok;
  if (!ok) *error = "cannot write " + path;
  return ok;
}

}  // namespace

bool WriteBytes(const std::string& path, const Bytes& bytes) {
  File f(std::fopen(path.c_str(), "wb"));
  if (!f) return false;
  bool ok = WriteAll(f.get(), bytes.data(), bytes.size());
  return std::fclose(f.release()) == 0 && ok;
}

WriteResult WriteTable(const TableSpec& spec, const std::string& dataPath,
                       const std::string& indexPath) {
  WriteResult result;
  if (spec.recordLength < kMinRecordLength || spec.recordCount < 0 ||
      spec.indexes.size() > kMaxIndexes) {
    result.error = "record length below 26, negative count or more than 5 indexes";
    return result;
  }
  if (!WriteDataFile(spec, dataPath, &result.error)) return result;
  if (spec.indexes.empty()) {
    result.ok = true;
    return result;
  }
  std::vector<BuiltIndex> built(spec.indexes.size());
  int32_t rows = 1;
  for (size_t i = 0; i < spec.indexes.size(); ++i) {
    if (!BuildIndex(spec.indexes[i], &built[i], &result.error)) return result;
    // A row holds one page of each index. Two indexes with 3-byte keys have pages of 750 bytes,
    // sections at 0 and 750 and rows of 1500, so page 2 of the second starts at 2 x 1500 + 750 =
    // 3750.
    built[i].layout.sectionOffset = result.rowSize;
    result.rowSize += built[i].layout.pageSize;
    rows = std::max(rows, built[i].highestPage + 1);
  }
  // Sized for the index with the highest page; the rows another index does not reach stay zero in
  // its section.
  Bytes file(static_cast<size_t>(rows) * result.rowSize, 0);
  for (size_t i = 0; i < built.size(); ++i) {
    const IndexSpec& spec_i = spec.indexes[i];
    BuiltIndex& b = built[i];
    auto at = [&](int32_t page) {
      return &file[static_cast<size_t>(page) * result.rowSize + b.layout.sectionOffset];
    };
    for (const BuiltPage& p : b.pages) std::copy(p.bytes.begin(), p.bytes.end(), at(p.number));
    for (size_t j = 0; j < spec_i.freePages.size(); ++j) {
      int32_t next = j + 1 < spec_i.freePages.size() ? spec_i.freePages[j + 1] : 0;
      // The link takes the page's first four bytes. PageNumbers skipped these pages, so no tree
      // page is overwritten.
      PutLE32(at(spec_i.freePages[j]), next);
    }
    Header h;
    h.freeHead = spec_i.freePages.empty() ? 0 : spec_i.freePages.front();
    h.freeCount = static_cast<int32_t>(spec_i.freePages.size());
    h.slotCount = b.highestPage + 1;
    h.slotSize = b.layout.pageSize;
    h.word16 = b.layout.root;
    h.flag = spec_i.duplicates ? 1 : 0;
    h.extra = spec_i.extra;
    Bytes header = EncodeHeader(h);
    std::copy(header.begin(), header.end(), at(0));
    result.indexes.push_back(b.layout);
  }
  if (!WriteBytes(indexPath, file)) {
    result.error = "cannot write " + indexPath;
    return result;
  }
  result.ok = true;
  return result;
}

IndexSpec NumberedKeyIndex(int keyLength, int32_t count, const std::vector<int32_t>& skip) {
  IndexSpec index;
  index.keyLength = keyLength;
  index.fill = 4;
  for (int32_t r = 1; r <= count; ++r) {
    if (std::find(skip.begin(), skip.end(), r) != skip.end()) continue;
    char key[16];
    // %02d is a minimum width: record 100 gets "KEY100", which sorts before "KEY11". With
    // keyLength 4, records 1 and 2 both become "KEY0" and BuildIndex refuses the index.
    std::snprintf(key, sizeof key, "KEY%02d", static_cast<int>(r));
    index.entries.push_back({key, r});
  }
  return index;
}

}  // namespace tablewriter
