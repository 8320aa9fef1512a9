// A writer that dies after each write of an update in turn. The update
// turns a table of 12 records into the table of 13 (with record 4 freed)
// that the table writer builds: every index page that differs, both
// headers with the free-chain link, the new record, then the clean mark.
// After each crash point the next shared open replays what the journal
// holds; the index file, the headers and the free link must then be all
// as before the update (nothing journaled yet) or all as after it.
// The host stand-in's own crash points run as real processes that die.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "db/db_status.h"
#include "db/engine.h"
#include "db/engine_globals.h"
#include "db/net_logon.h"
#include "db/page_cache.h"
#include "db/shared_table.h"
#include "platform/dos/bytes.h"
#include "platform/process/heap.h"
#include "platform/dos/test_dir.h"
#include "tools/hoststandin/host_standin.h"
#include "tablewriter/dialog_writer.h"
#include "tablewriter/table_writer.h"

namespace faults {
namespace {

constexpr int kKeyLength = 10;
constexpr int32_t kRecordLength = 32;
constexpr int32_t kPageSize = tablewriter::PageSize(kKeyLength);
constexpr int32_t kFreedRecord = 4;
constexpr uint8_t kDosLocking = 2;
constexpr int16_t kReaderStation = 3;
constexpr int16_t kWriterStation = 7;
constexpr int kHeaderBytes = tablewriter::kHeaderBytes;
constexpr int kEntryBytes = kKeyLength + tablewriter::kEntryOverhead;
constexpr int kPageHead = 6;  // entry count, leftmost subtree
constexpr int32_t kMarkOffset = 1;

tablewriter::TableSpec Spec(int records, std::vector<int32_t> freeSlots) {
  tablewriter::TableSpec spec;
  spec.recordLength = kRecordLength;
  spec.recordCount = records;
  spec.freeSlots = std::move(freeSlots);
  spec.indexes.push_back(tablewriter::NumberedKeyIndex(kKeyLength, records, spec.freeSlots));
  return spec;
}

const uint8_t* U8(const std::string& s, size_t at) {
  return reinterpret_cast<const uint8_t*>(s.data()) + at;
}

// Page p of the index file as the engine and the writer write it: the
// count, the leftmost subtree and the entries in use.
std::string PageImage(const std::string& index, int32_t p) {
  const size_t at = static_cast<size_t>(p) * kPageSize;
  if (at + kPageHead > index.size()) return "(missing)";
  const size_t used = kPageHead + platform::GetU16(U8(index, at)) * kEntryBytes;
  return index.substr(at, std::min(used, index.size() - at));
}

int32_t PageCount(const std::string& index) { return static_cast<int32_t>(index.size() / kPageSize); }

// What the update must leave, or leave alone: the index header, the tree
// pages of the table after the update, the data header and the free link.
std::string Journaled(const std::string& data, const std::string& index, int32_t pages) {
  std::string image = index.substr(0, kHeaderBytes) + "|" + data.substr(0, kHeaderBytes) + "|" +
                      data.substr(kFreedRecord * kRecordLength, 4);
  for (int32_t p = 1; p < pages; ++p) image += "|" + PageImage(index, p);
  return image;
}

// One write of the update, in the writer's order.
struct FileWrite {
  const char* file;
  int32_t offset;
  std::string bytes;
  bool cutAfter = false;  // the file ends after these bytes
};

class CrashRecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tablewriter::WriteTable(Spec(13, {kFreedRecord}), dir_.Linux("NEW.DAT"),
                                        dir_.Linux("NEW.IX")).ok);
    ASSERT_TRUE(tablewriter::WriteTable(Spec(12, {}), dir_.Linux("T.DAT"), dir_.Linux("T.IX")).ok);
    // The first shared open writes the dialog file.
    ASSERT_TRUE(OpenAndClose()) << db::DbStatus().DbErrorCode;
    before_ = {dir_.ReadFile("T.DAT"), dir_.ReadFile("T.IX"), dir_.ReadFile("T.DIA")};
    afterData_ = dir_.ReadFile("NEW.DAT");
    afterIndex_ = dir_.ReadFile("NEW.IX");
    pages_ = std::max(PageCount(afterIndex_), PageCount(before_[1]));
    BuildUpdate();
  }

  // The engine in this process: a shared open (which replays a journal)
  // and the close, with a heap and engine state of their own.
  bool OpenAndClose() {
    platform::Heap heap(1 << 20);
    platform::Heap* saved = platform::SetProgramHeap(&heap);
    db::ResetNetGlobals();
    db::ResetEngineGlobals();
    db::LockMethod() = kDosLocking;
    db::StationNumber() = kReaderStation;
    bool ok = db::NetLogOn(true);
    if (ok) db::AllocatePageBuffers(1 << 18);
    maxStations_ = db::MaxStations();
    db::Table* table = nullptr;
    ok = ok && db::OpenTable(table, dir_.DosName("T"));
    if (ok) ok = db::CloseTable(table);
    db::CloseAllTables();
    db::ResetEngineGlobals();
    db::ResetNetGlobals();
    platform::SetProgramHeap(saved);
    return ok;
  }

  void BuildUpdate() {
    const std::string& oldIndex = before_[1];
    for (int32_t p = 1; p < pages_; ++p) {
      if (PageImage(oldIndex, p) == PageImage(afterIndex_, p)) continue;
      const std::string page = PageImage(afterIndex_, p);
      hoststandin::PageChange change;
      change.k = 1;
      change.page = p;
      change.leftSubtree = platform::GetI32(U8(page, 2));
      for (size_t e = kPageHead; e + kEntryBytes <= page.size(); e += kEntryBytes) {
        const uint8_t* entry = U8(page, e);
        change.entries.push_back({platform::GetI32(entry), platform::GetI32(entry + 4),
                                  std::string(reinterpret_cast<const char*>(entry + 9), entry[8])});
      }
      update_.pages.push_back(change);
    }
    tablewriter::JournalHeader data;
    data.k = 0;
    data.freeHead = platform::GetI32(U8(afterData_, 0));
    data.freeCount = platform::GetI32(U8(afterData_, 4));
    data.slotCount = platform::GetI32(U8(afterData_, 8));
    data.slotSize = kRecordLength;
    data.word20 = 1;
    data.link = platform::GetI32(U8(afterData_, kFreedRecord * kRecordLength));
    tablewriter::JournalHeader index;
    index.k = 1;
    index.freeHead = platform::GetI32(U8(afterIndex_, 0));
    index.freeCount = platform::GetI32(U8(afterIndex_, 4));
    index.slotCount = platform::GetI32(U8(afterIndex_, 8));
    index.slotSize = kPageSize;
    index.word20 = platform::GetI32(U8(afterIndex_, 16));
    index.duplicates = afterIndex_[20];
    index.extra = platform::GetI32(U8(afterIndex_, 22));
    update_.headers = {index, data};
    tablewriter::Bytes record(afterData_.begin() + 13 * kRecordLength,
                              afterData_.begin() + 14 * kRecordLength);
    update_.records = {{13, record}};
  }

  // The writes of the update, as the stand-in makes them.
  std::vector<FileWrite> Writes() const {
    tablewriter::JournalBuilder journal;
    for (const auto& change : update_.pages) {
      tablewriter::JournalPage page;
      page.k = change.k;
      page.keyLength = kKeyLength;
      page.page = change.page;
      page.leftSubtree = change.leftSubtree;
      page.entries = change.entries;
      journal.Page(page);
    }
    for (const auto& header : update_.headers) journal.HeaderRecord(header);
    journal.End();
    const tablewriter::Bytes& j = journal.bytes();
    std::vector<FileWrite> writes;
    writes.push_back({"T.DIA", kMarkOffset, std::string(j.begin() + 1, j.end())});
    for (const auto& change : update_.pages)
      writes.push_back({"T.IX", change.page * kPageSize, PageImage(afterIndex_, change.page)});
    writes.push_back({"T.IX", 0, afterIndex_.substr(0, kHeaderBytes)});
    writes.push_back({"T.DAT", kFreedRecord * kRecordLength, afterData_.substr(kFreedRecord * kRecordLength, 4)});
    writes.push_back({"T.DAT", 0, afterData_.substr(0, kHeaderBytes)});
    for (const auto& [record, bytes] : update_.records)
      writes.push_back({"T.DAT", record * kRecordLength, std::string(bytes.begin(), bytes.end())});
    // The clean mark and the slots of the dialog file as before (the
    // change bits do not matter here).
    writes.push_back({"T.DIA", kMarkOffset, before_[2].substr(kMarkOffset), true});
    return writes;
  }

  void PutBack() {
    dir_.WriteFile("T.DAT", before_[0]);
    dir_.WriteFile("T.IX", before_[1]);
    dir_.WriteFile("T.DIA", before_[2]);
  }

  void Apply(const FileWrite& w) {
    std::string bytes = dir_.ReadFile(w.file);
    if (bytes.size() < w.offset + w.bytes.size()) bytes.resize(w.offset + w.bytes.size(), '\0');
    bytes.replace(w.offset, w.bytes.size(), w.bytes);
    if (w.cutAfter) bytes.resize(w.offset + w.bytes.size());
    dir_.WriteFile(w.file, bytes);
  }

  std::string State() const {
    return Journaled(dir_.ReadFile("T.DAT"), dir_.ReadFile("T.IX"), pages_);
  }
  std::string Before() const { return Journaled(before_[0], before_[1], pages_); }
  std::string After() const { return Journaled(afterData_, afterIndex_, pages_); }

  // The stand-in in a process of its own, dying where asked.
  int StandIn(hoststandin::DieAt die) {
    pid_t pid = fork();
    if (pid == 0) {
      hoststandin::HostStandIn host;
      if (!host.Open(dir_.DosName("T"), kWriterStation, maxStations_) || !host.TakeExclusive())
        _exit(1);
      if (!host.Apply(update_, die)) _exit(2);
      _exit(host.ReleaseExclusive() ? 0 : 4);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  platform::TempDir dir_;
  std::vector<std::string> before_;  // data, index, dialog
  std::string afterData_, afterIndex_;
  int32_t pages_ = 0;
  int16_t maxStations_ = 0;
  hoststandin::Update update_;
};

TEST_F(CrashRecoveryTest, EveryCrashPointRecoversToBeforeOrAfter) {
  ASSERT_GE(update_.pages.size(), 2u) << "the update should change several pages";
  ASSERT_NE(Before(), After());
  const std::vector<FileWrite> writes = Writes();
  int recovered = 0;
  for (size_t crashAfter = 0; crashAfter <= writes.size(); ++crashAfter) {
    PutBack();
    for (size_t w = 0; w < crashAfter; ++w) Apply(writes[w]);
    ASSERT_TRUE(OpenAndClose()) << "crash after write " << crashAfter << ": "
                                << db::DbStatus().DbErrorCode;
    const std::string state = State();
    if (crashAfter == 0) {
      EXPECT_EQ(state, Before()) << "nothing written yet";
    } else {
      EXPECT_EQ(state, After()) << "crash after write " << crashAfter << " of " << writes.size();
    }
    // The dialog file is clean again: the mark at offset 1.
    const std::string dialog = dir_.ReadFile("T.DIA");
    ASSERT_GE(dialog.size(), 3u);
    EXPECT_EQ(platform::GetU16(U8(dialog, kMarkOffset)), tablewriter::kCleanMark);
    if (state == Before() || state == After()) ++recovered;
  }
  std::printf("[ figures  ] %zu crash points, %d recovered\n", writes.size() + 1, recovered);
}

TEST_F(CrashRecoveryTest, TheStandInDyingRecoversToAfter) {
  const struct {
    hoststandin::DieAt die;
    int code;
  } cases[] = {
      {hoststandin::DieAt::kAfterJournal, hoststandin::kDiedOnPurpose},
      {hoststandin::DieAt::kAfterFirstPage, hoststandin::kDiedOnPurpose},
      {hoststandin::DieAt::kNever, 0},
  };
  for (const auto& c : cases) {
    PutBack();
    ASSERT_EQ(StandIn(c.die), c.code);
    ASSERT_TRUE(OpenAndClose()) << db::DbStatus().DbErrorCode;
    EXPECT_EQ(State(), After()) << static_cast<int>(c.die);
  }
}

}  // namespace
}  // namespace faults
