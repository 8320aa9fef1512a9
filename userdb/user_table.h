// The host's user database USERFILE as the program uses it: opened once,
// searched by the name key, the caller's record held in UserBuffer.
#pragma once
#include <cstdint>
#include <string>

#include "userdb/table_access.h"

namespace userdb {

constexpr const char* kUserTableBaseName = "userfile";

struct UserTable {
  TableAccess Access;
  // 258 bytes of the program heap: before a search the name to look for,
  // after a successful search the record as read (its first 258 bytes).
  uint8_t* UserBuffer = nullptr;
  bool UserTableOpened = false;
};

// Allocates the object; when the program heap supplies UserBuffer, opens
// directory + "userfile" with the open mode (2: journaled). The caller has
// checked that the heap has room for the object.
UserTable* UserTableCreate(const std::string& directory, uint8_t openMode);
// Only when UserTableOpened: finds the record by key `keyNumber` built from
// UserBuffer and reads it into UserBuffer.
bool UserTableFind(UserTable& table, int keyNumber);

}  // namespace userdb
