/*
 * Runs log-on, the lock operations, the critical-error handler and engine start against a fake DOS
 * and a fake NetWare shell. A test sets LockMethod, StationNumber and what the fakes will answer,
 * calls NetLogOn, then checks the globals it filled in and the calls the fakes counted. Those
 * globals are shared by the whole process, so the fixture resets them before and after each test.
 * StationNumber is both input and output: log-on reads the configured node from it and stores the
 * resulting station there.
 */
#include "db/lock_method.h"

#include <gtest/gtest.h>

#include <string>

#include "db/critical_error.h"
#include "db/db_file.h"
#include "db/db_status.h"
#include "db/engine.h"
#include "db/engine_globals.h"
#include "db/net_logon.h"
#include "platform/process/exit.h"
#include "platform/dos/fake_dos.h"
#include "platform/netshell/fake_netshell.h"
#include "platform/dos/test_dir.h"
#include "platform/testing/test_machine.h"

namespace db {
namespace {

using platform::DosOp;

// FaultyDos with a settable machine name.
class NamedDos : public platform::FaultyDos {
 public:
  bool hasName = true;
  std::string name;
  platform::DosError MachineName(std::string* out) override {
    // The error makes the trimmed machine name empty, which the name-based methods turn into
    // station 0.
    if (!hasName) return platform::kDosInvalidFunction;
    *out = name;
    return platform::kDosOk;
  }
};

class LogOnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetNetGlobals();
    ResetEngineGlobals();
    platform::SetDos(&dos_);
    platform::SetNet(&net_);
  }
  void TearDown() override {
    // The globals are reset while the fakes are still in place. The fakes are members of the
    // fixture and die after TearDown, so the platform must let go of them here.
    ResetNetGlobals();
    ResetEngineGlobals();
    platform::SetDos(nullptr);
    platform::SetNet(nullptr);
  }
  NamedDos dos_;
  platform::FakeNetShell net_;
};

struct StationCase {
  const char* what;
  uint8_t method;
  int16_t configured;
  const char* machineName;  // nullptr: no name
  int connection;           // -1: no NetWare shell
  int int38;                // -1: no service
  int int7F;                // -1: no service
  int16_t station;          // 0: log-on fails with 10310
  // This and handler are compared only when log-on succeeds; rows with station 0 return before
  // reaching them.
  int16_t maxStations;
  bool handler;
};

class StationSourceTest : public LogOnTest, public ::testing::WithParamInterface<StationCase> {};

TEST_P(StationSourceTest, NetLogOnTakesTheMethodsStation) {
  const StationCase& c = GetParam();
  dos_.hasName = c.machineName != nullptr;
  if (c.machineName) dos_.name = c.machineName;
  net_.hasConnection = c.connection >= 0;
  // A -1 becomes 255 in the cast. The flag set just before is what tells the fake that the service
  // is absent; the same goes for the two queries below.
  net_.connection = static_cast<uint8_t>(c.connection);
  net_.hasInt38 = c.int38 >= 0;
  net_.int38Word = static_cast<uint16_t>(c.int38);
  net_.hasInt7F = c.int7F >= 0;
  net_.int7FAl = static_cast<uint8_t>(c.int7F);
  // Only method 1 asks the server for its station count, and no row here uses it; it has a test of
  // its own.
  net_.serverInfoResult = platform::kNetNoService;
  LockMethod() = c.method;
  StationNumber() = c.configured;

  bool ok = NetLogOn(true);
  // Checked before the result is looked at: the engine counts as networked even when log-on is
  // refused.
  EXPECT_TRUE(NetworkActive());
  EXPECT_FALSE(SingleUser());
  if (c.station == 0) {
    EXPECT_FALSE(ok);
    EXPECT_EQ(DbStatus().DbErrorCode, kDbBadStation);
    // A refused log-on must not leave the handler behind, even for a method that wants it.
    EXPECT_FALSE(NetGlobals().HandlerInstalled);
    return;
  }
  ASSERT_TRUE(ok) << DbStatus().DbErrorCode;
  EXPECT_EQ(StationNumber(), c.station);
  EXPECT_EQ(MaxStations(), c.maxStations);
  EXPECT_EQ(NetGlobals().HandlerInstalled, c.handler);
}

// Rows that take the station from elsewhere configure node 1, so a fallback to the configured
// number would show up as a wrong station. WS249 and WS250 sit on either side of the limit: 249 +
// 1 is the highest station, 250 + 1 is refused. In the long digit run the leading zeros keep the
// number at 0 until the 7, which gives 8.
INSTANTIATE_TEST_SUITE_P(
    Methods, StationSourceTest,
    ::testing::Values(
        StationCase{"unassigned 9", 9, 7, nullptr, -1, -1, -1, 7, 250, false},
        StationCase{"method 0 networked", 0, 250, nullptr, -1, -1, -1, 250, 250, false},
        StationCase{"node 0", 2, 0, nullptr, -1, -1, -1, 0, 0, false},
        StationCase{"node 251", 2, 251, nullptr, -1, -1, -1, 0, 0, false},
        StationCase{"node 12", 2, 12, nullptr, -1, -1, -1, 12, 250, true},
        StationCase{"checksum NODE7", 3, 1, "NODE7          ", -1, -1, -1, 105, 250, true},
        StationCase{"no machine name", 3, 1, nullptr, -1, -1, -1, 0, 0, false},
        StationCase{"blank machine name", 3, 1, "               ", -1, -1, -1, 0, 0, false},
        StationCase{"connection 3", 4, 1, nullptr, 3, -1, -1, 3, 250, true},
        StationCase{"no NetWare shell", 4, 1, nullptr, -1, -1, -1, 0, 0, false},
        StationCase{"INT 38h word 9", 5, 1, nullptr, -1, 9, -1, 10, 250, false},
        StationCase{"no INT 38h", 5, 1, nullptr, -1, -1, -1, 0, 0, false},
        StationCase{"WS012", 6, 1, "WS012          ", -1, -1, -1, 13, 250, true},
        StationCase{"WS249", 6, 1, "WS249", -1, -1, -1, 250, 250, true},
        StationCase{"WS250", 6, 1, "WS250          ", -1, -1, -1, 0, 0, false},
        StationCase{"SERVER", 6, 1, "SERVER         ", -1, -1, -1, 0, 0, false},
        StationCase{"long digit run", 6, 1, "N0000000000007", -1, -1, -1, 8, 250, true},
        StationCase{"INT 7Fh AL 4", 7, 1, nullptr, -1, -1, 4, 5, 250, true},
        StationCase{"INT 7Fh AL 250", 7, 1, nullptr, -1, -1, 250, 0, 0, false},
        StationCase{"no INT 7Fh", 7, 1, nullptr, -1, -1, -1, 0, 0, false}),
    [](const ::testing::TestParamInfo<StationCase>& test) {
      // Test names may hold only letters, digits and underscores, so every other character is
      // replaced; the texts must still differ after that.
      std::string name;
      for (const char* p = test.param.what; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

TEST_F(LogOnTest, NetWareStationsComeFromTheServerCappedAt250) {
  net_.hasConnection = true;
  net_.connection = 12;
  LockMethod() = 1;
  struct {
    uint8_t result;
    uint16_t connections;
    int16_t expected;
  } cases[] = {{platform::kNetOk, 20, 20},
               {platform::kNetOk, 0x0102, 250},  // 258, read big-endian
               {platform::kNetOk, 250, 250},
               {1, 20, 250}};  // the call failed
  // Each pass logs on again without logging off, so a count left over from the pass before would
  // be noticed.
  for (const auto& c : cases) {
    net_.serverInfoResult = c.result;
    net_.maxConnections = c.connections;
    ASSERT_TRUE(NetLogOn(true));
    EXPECT_EQ(MaxStations(), c.expected) << c.connections;
  }
  EXPECT_EQ(StationNumber(), 12);
  EXPECT_FALSE(NetGlobals().HandlerInstalled);
  // Four cases make four log-ons, and each must set the error mode to 0 exactly once.
  EXPECT_EQ(net_.errorModes, std::vector<uint8_t>(4, 0));  // set once per log-on
}

TEST_F(LogOnTest, NotNetworkedIsSingleUserAndLocksMakeNoCalls) {
  LockMethod() = 2;
  StationNumber() = 5;
  ASSERT_TRUE(NetLogOn(false));
  // The configured 5 is given up: a single user has no station.
  EXPECT_EQ(StationNumber(), 0);
  EXPECT_EQ(MaxStations(), 0);
  EXPECT_TRUE(SingleUser());
  EXPECT_FALSE(NetworkActive());
  EXPECT_FALSE(NetGlobals().HandlerInstalled);
  dos_.ResetCounts();
  DbFile file;
  // Handle 5 was never opened; success shows that the handle isn't looked at.
  EXPECT_TRUE(LockRegion(5, 0, 1));
  EXPECT_TRUE(UnlockRegion(5, 0, 1));
  EXPECT_TRUE(MarkShareable(file));
  EXPECT_EQ(dos_.Calls(DosOp::kAny), 0);
}

TEST_F(LogOnTest, LockOperationsGoWhereTheMethodSays) {
  platform::TempDir dir;
  dir.WriteFile("T.DIA", std::string(10, '\0'));
  platform::DosHandle h = -1;
  ASSERT_EQ(dos_.Open("T.DIA", 0x42, &h), platform::kDosOk);
  DbFile file;
  DbSetName(file, "C:\\T.DIA");

  // Unassigned method: no calls at all, every lock succeeds, even twice.
  LockMethod() = 9;
  StationNumber() = 4;
  ASSERT_TRUE(NetLogOn(true));
  // Clears the calls made by the open and by log-on, so that only the lock operations are counted.
  dos_.ResetCounts();
  EXPECT_TRUE(LockRegion(h, 0, 1));
  EXPECT_TRUE(LockRegion(h, 0, 1));
  EXPECT_TRUE(UnlockRegion(h, 3, 2));
  EXPECT_EQ(dos_.Calls(DosOp::kAny), 0);
  EXPECT_TRUE(net_.recordCalls.empty());

  // DOS record locking: a real lock; locking it again conflicts, unlocking
  // an unlocked range fails.
  LockMethod() = 2;
  // The station 4 stored by the log-on above now serves as the configured node number.
  ASSERT_TRUE(NetLogOn(true));
  EXPECT_TRUE(LockRegion(h, 3, 2));
  // The first lock covers bytes 3 and 4, so byte 4 alone already overlaps it.
  EXPECT_FALSE(LockRegion(h, 4, 1));
  EXPECT_TRUE(UnlockRegion(h, 3, 2));
  EXPECT_FALSE(UnlockRegion(h, 3, 2));
  // The refused lock counts as well: it reached DOS and was turned down there.
  EXPECT_EQ(dos_.Calls(DosOp::kLockRegion), 2);
  EXPECT_TRUE(MarkShareable(file));  // no call with DOS locking
  EXPECT_EQ(dos_.Calls(DosOp::kSetAttributes), 0);
  EXPECT_TRUE(net_.shareableNames.empty());

  // NetWare: the shell's physical record calls, AL 0 = success.
  net_.hasConnection = true;
  net_.connection = 9;
  LockMethod() = 1;
  ASSERT_TRUE(NetLogOn(true));
  dos_.ResetCounts();
  EXPECT_TRUE(LockRegion(h, 6, 1));
  // Only the clear call fails now, which shows that its result is passed back and not assumed.
  net_.clearResult = 0xFF;
  EXPECT_FALSE(UnlockRegion(h, 6, 1));
  ASSERT_EQ(net_.recordCalls.size(), 2u);
  EXPECT_TRUE(net_.recordCalls[0].lock);
  EXPECT_EQ(net_.recordCalls[0].handle, h);
  EXPECT_EQ(net_.recordCalls[0].offset, 6u);
  EXPECT_EQ(net_.recordCalls[0].length, 1u);
  EXPECT_FALSE(net_.recordCalls[1].lock);
  EXPECT_EQ(dos_.Calls(DosOp::kLockRegion) + dos_.Calls(DosOp::kUnlockRegion), 0);
  EXPECT_TRUE(MarkShareable(file));
  net_.shareableOk = false;
  EXPECT_FALSE(MarkShareable(file));
  // The name is handed to the shell both times, also on the call that fails.
  EXPECT_EQ(net_.shareableNames, (std::vector<std::string>{"C:\\T.DIA", "C:\\T.DIA"}));
  dos_.Close(h);
}

TEST_F(LogOnTest, OnLinuxTheShellMethodsCannotLogOn) {
  platform::SetNet(nullptr);  // the platform's own: no shell while LANTHORN_STATION is unset
  for (uint8_t method : {1, 4, 5, 7}) {
    LockMethod() = method;
    // A valid node number, to show that these methods don't fall back on it.
    StationNumber() = 3;
    EXPECT_FALSE(NetLogOn(true)) << int(method);
    EXPECT_EQ(DbStatus().DbErrorCode, kDbBadStation);
  }
}

// Critical errors -----------------------------------------------------------

class CriticalErrorTest : public LogOnTest {
 protected:
  // A read of an open file that meets a critical error of `errorClass`.
  bool ReadMeetsCriticalError(uint8_t errorClass) {
    platform::DosFault fault;
    fault.op = DosOp::kRead;
    fault.error = platform::kDosGeneralFailure;
    // The class in the extended error is what the handler decides by; the other values stay the
    // same for each class tried.
    fault.extended = {platform::kDosGeneralFailure, errorClass, platform::kActionAbortNow,
                      platform::kLocusBlockDevice};
    dos_.AddFault(fault);
    uint8_t buffer[4];
    // Makes sure that the code seen afterwards comes from this read and not from an earlier one.
    ClearDbStatus();
    return DbReadExact(file_, buffer, 4);
  }
  void OpenFile() {
    dir_.WriteFile("F.DAT", "abcdefgh");
    DbSetName(file_, "C:\\F.DAT");
    ASSERT_TRUE(DbOpen(file_, 0x42));
  }
  void TearDown() override {
    // The file has to be closed while the fake DOS is still set, so this comes before the base
    // TearDown.
    if (DbFileIsOpen(file_)) DbClose(file_);
    LogOnTest::TearDown();
  }
  platform::TempDir dir_;
  DbFile file_;
};

TEST_F(CriticalErrorTest, ClassesWithBitOneClearBecome10140) {
  OpenFile();
  int passedOn = 0;
  // Installed as the next handler in line; it counts the errors that the engine's handler passes
  // on.
  InstallCriticalErrorHandler([&](const platform::ExtendedError&) {
    ++passedOn;
    return false;
  });
  // These have the bit of value 2 clear, such as 5 = 0101 and 12 = 1100. The engine's handler
  // takes them itself, so the count stays 0.
  for (uint8_t cls : {1, 4, 5, 8, 9, 12, 13}) {
    EXPECT_FALSE(ReadMeetsCriticalError(cls));
    EXPECT_EQ(DbStatus().DbErrorCode, kDbDosFailure) << int(cls);
    EXPECT_FALSE(Engine().CriticalErrorFlag) << int(cls);  // consumed by the primitive
  }
  EXPECT_EQ(passedOn, 0);
  // These have that bit set, such as 6 = 0110. The handler is called directly here, and all eight
  // classes must go to the next one with the flag left alone.
  for (uint8_t cls : {2, 3, 6, 7, 10, 11, 14, 15}) {
    EXPECT_FALSE(EngineCriticalErrorHandler({platform::kDosGeneralFailure, cls, 0, 0}));
    EXPECT_FALSE(Engine().CriticalErrorFlag) << int(cls);
  }
  EXPECT_EQ(passedOn, 8);
}

TEST_F(CriticalErrorTest, LogOnInstallsTheHandlerForItsMethodsAndLogOffRemovesIt) {
  OpenFile();
  // The methods whose table row wants the handler; 0, 1 and 5 don't.
  for (uint8_t method : {2, 3, 4, 6, 7}) {
    // Every station source is given an answer on each pass, so the loop needs no setup per method:
    // WS001 gives a valid station by checksum and by trailing number alike.
    dos_.name = "WS001";
    net_.hasConnection = true;
    net_.connection = 1;
    net_.hasInt7F = true;
    LockMethod() = method;
    // Set anew each time because log-on and log-off both write to it.
    StationNumber() = 1;
    ASSERT_TRUE(NetLogOn(true)) << int(method);
    EXPECT_TRUE(NetGlobals().HandlerInstalled);
    EXPECT_FALSE(ReadMeetsCriticalError(platform::kClassHardware));
    EXPECT_EQ(DbStatus().DbErrorCode, kDbDosFailure);
    NetLogOff();
    EXPECT_FALSE(NetGlobals().HandlerInstalled);
    // Without the handler the error is an ordinary DOS error: 10140 as well,
    // but the flag is never set.
    platform::DosFault fault;
    fault.op = DosOp::kRead;
    fault.error = platform::kDosGeneralFailure;
    dos_.AddFault(fault);
    uint8_t buffer[4];
    EXPECT_FALSE(DbReadExact(file_, buffer, 4));
    EXPECT_FALSE(Engine().CriticalErrorFlag);
  }
}

// Engine start ----------------------------------------------------------------

TEST_F(LogOnTest, EngineStartResetsAndRegistersTheExitRoutine) {
  // Turns Halt into an exception, so that the exit routine can run without ending the test
  // process.
  platform::TestMachine machine;
  // Leaves values behind as if the engine had run before, to show that StartEngine clears them.
  LockMethod() = 0;
  StationNumber() = 9;
  Engine().Net.SingleUser = true;
  Engine().CriticalErrorFlag = true;
  StartEngine();
  EXPECT_EQ(StationNumber(), kStationBeforeLogOn);
  EXPECT_FALSE(SingleUser());
  EXPECT_FALSE(Engine().CriticalErrorFlag);
  EXPECT_EQ(FirstRegistryEntry(), nullptr);
  // Before log-on the engine behaves as method 0, not networked.
  dos_.ResetCounts();
  EXPECT_TRUE(LockRegion(5, 0, 1));
  EXPECT_EQ(dos_.Calls(DosOp::kAny), 0);

  // The exit routine runs at Halt (here with nothing open: it succeeds).
  SetDbError(kDbKeyNotFound);
  // An error is pending when Halt runs, so DbOk being true afterwards shows that the exit routine
  // was registered and did run.
  EXPECT_THROW(platform::Halt(0), platform::HaltedForTest);
  EXPECT_TRUE(DbStatus().DbOk);
}

}  // namespace
}  // namespace db
