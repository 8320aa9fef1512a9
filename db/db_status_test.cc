/*
 * Checks how codes map to classes at the edges of the ranges, and that a reset of the globals
 * clears the flags, the registry and the page ring. Both tests change the process-wide state
 * directly, without the engine fixture.
 */
#include "db/db_status.h"

#include <gtest/gtest.h>

#include "db/engine_globals.h"

namespace db {
namespace {

// Neighbours such as 10374 (class 2) and 10375 (class 4) stand on both sides of an edge, so a
// bound that is off by one fails here.
TEST(DbStatusTest, ClassOfEveryBoundary) {
  struct Case {
    int16_t code;
    int16_t cls;
  } cases[] = {
      {0, 0},         {10200, 1},     {10205, 1},     {10250, 1},     {10255, 1},
      {10299, 1},     {10330, 2},     {10335, 2},     {10355, 2},     {10359, 2},
      {10364, 2},     {10374, 2},     {10380, 2},     {10384, 2},     {10385, 2},
      {10397, 2},     {10001, 3},     {10009, 3},     {9900, 4},      {9903, 4},
      {9910, 4},      {10000, 4},     {10010, 4},     {10130, 4},     {10140, 4},
      {10199, 4},     {10310, 4},     {10340, 4},     {10356, 4},     {10357, 4},
      {10375, 4},     {10379, 4},     {10396, 4},     {10341, 99},    {10342, 99},
      {9899, 99},     {9911, 99},     {10300, 99},    {10358, 99},    {10386, 99},
      {-1, 99},
  };
  for (const Case& c : cases) {
    SetDbError(c.code);
    EXPECT_EQ(DbErrorClass(), c.cls) << c.code;
  }
  // The last case left -1 in the pair, so the class 0 expected below can only come from this call.
  ClearDbStatus();
  EXPECT_TRUE(DbStatus().DbOk);
  EXPECT_EQ(DbStatus().DbErrorCode, 0);
  EXPECT_EQ(DbErrorClass(), 0);
}

TEST(DbStatusTest, ResetClearsFlagsAndRegistry) {
  Engine().CriticalErrorFlag = true;
  Engine().Net.SingleUser = true;
  ResetEngineGlobals();
  EXPECT_FALSE(Engine().CriticalErrorFlag);
  EXPECT_FALSE(Engine().Net.SingleUser);
  EXPECT_EQ(FirstRegistryEntry(), nullptr);
  EXPECT_EQ(Engine().Ring.Count, 0);
}

}  // namespace
}  // namespace db
