#include "userdb/user_table.h"

#include <cstring>

#include "platform/process/heap.h"
#include "userdb/packed_name.h"
#include "userdb/user_record.h"

namespace userdb {

UserTable* UserTableCreate(const std::string& directory, uint8_t openMode) {
  auto* table = new UserTable;
  void* buffer = platform::ProgramHeap().Allocate(kUserRecordSize);
  // Returned with UserTableOpened still false and Access not set up, so callers must test that
  // flag before searching.
  if (buffer == nullptr) return table;
  table->UserBuffer = static_cast<uint8_t*>(buffer);
  std::memset(table->UserBuffer, 0, kUserRecordSize);
  TableAccessInit(table->Access, directory + kUserTableBaseName, BuildUserKey, openMode);
  table->UserTableOpened = TableAccessOpen(table->Access);
  return table;
}

bool UserTableFind(UserTable& table, int keyNumber) {
  TableAccessFind(table.Access, keyNumber, table.UserBuffer, kUserRecordSize);
  return TableAccessStatusOk(table.Access);
}

}  // namespace userdb
