// Test fixture of the shared-access tests: a small table written by the
// table writer in a temporary directory on drive C, the engine logged on
// for a lock method and station, page buffers built, and everything put
// back afterwards.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "db/db_status.h"
#include "db/engine.h"
#include "db/engine_globals.h"
#include "db/lock_method.h"
#include "db/net_logon.h"
#include "db/page_cache.h"
#include "db/shared_table.h"
#include "platform/dos/dos_linux.h"
#include "platform/process/heap.h"
#include "platform/netshell/netshell.h"
#include "platform/dos/test_dir.h"
#include "tablewriter/table_writer.h"

namespace db {

constexpr int kTestKeyLength = 10;
constexpr int32_t kTestRecordLength = 32;
constexpr int kTestRecords = 12;
constexpr int16_t kTestStation = 3;
constexpr uint8_t kDosLocking = 2;  // lock method: configured node number, DOS locks

// "KEY01" .. "KEY12" for records 1 .. 12, four entries per page.
inline tablewriter::TableSpec TestTableSpec() {
  tablewriter::TableSpec spec;
  spec.recordLength = kTestRecordLength;
  spec.recordCount = kTestRecords;
  spec.fillRecord = [](int32_t record, uint8_t* bytes) {
    std::snprintf(reinterpret_cast<char*>(bytes), kTestRecordLength, "record %02d", record);
  };
  spec.indexes.push_back(tablewriter::NumberedKeyIndex(kTestKeyLength, kTestRecords));
  return spec;
}

class SharedTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetNetGlobals();
    ResetEngineGlobals();
    WriteTable("USERS", TestTableSpec());
    LogOn(kDosLocking, kTestStation);
  }
  void TearDown() override {
    CloseAllTables();
    ResetEngineGlobals();
    ResetNetGlobals();
    platform::SetDos(nullptr);
    platform::SetNet(nullptr);
    platform::LinuxDosServices().Reset();
  }

  // Writes a table `name`.DAT/.IX in the directory; returns its layout.
  tablewriter::WriteResult WriteTable(const std::string& name, const tablewriter::TableSpec& spec) {
    tablewriter::WriteResult result =
        tablewriter::WriteTable(spec, dir_.Linux(name + ".DAT"), dir_.Linux(name + ".IX"));
    EXPECT_TRUE(result.ok) << result.error;
    return result;
  }

  // Logs on networked for the method and station, with 16 page buffers.
  void LogOn(uint8_t method, int16_t station) {
    LockMethod() = method;
    StationNumber() = station;
    ASSERT_TRUE(NetLogOn(true)) << DbStatus().DbErrorCode;
    platform::Heap& heap = platform::ProgramHeap();
    ASSERT_GE(AllocatePageBuffers(static_cast<int32_t>(heap.TotalFree()) - 16 * 2443), 8);
  }

  std::string Dialog() const { return dir_.ReadFile("USERS.DIA"); }

  // Another open file of `name` in this process: its locks conflict with the
  // engine's as another node's would.
  platform::DosHandle OtherOpen(const std::string& name) {
    platform::DosHandle h = -1;
    EXPECT_EQ(other_.Open(name, platform::kAccessReadWrite | platform::kShareDenyNone, &h),
              platform::kDosOk);
    return h;
  }
  bool OtherCanLock(const std::string& name, uint32_t offset, uint32_t length) {
    platform::DosHandle h = OtherOpen(name);
    bool ok = other_.LockRegion(h, offset, length) == platform::kDosOk;
    other_.Close(h);
    return ok;
  }

  platform::TempDir dir_;
  platform::LinuxDos other_;
};

}  // namespace db
