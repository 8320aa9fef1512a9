/*
 * Drives a telnet line over a real socket pair, with the test playing the client: raw bytes go in
 * at one end, and the keys the door would read and the answers the client would get are compared
 * with what is expected. The line does nothing by itself, so a test sends, lets the line read and
 * decode through Service, and only then looks at the client's end. Option states and answer counts
 * last as long as the line, so each table case starts with a new pair and a new line.
 */
#include "platform/line/line_telnet.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/line/line_fd.h"
#include "platform/line/line_wiring.h"

namespace platform {
namespace {

// Takes ints so that 0 and values above 127 can be listed as they are; a plain string literal
// would end at the first NUL.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

const std::string kIac = Bytes({kTelnetIac});
std::string Cmd(uint8_t verb, uint8_t option) { return Bytes({kTelnetIac, verb, option}); }

// The order is that of the TelnetLine constructor's loop: WILL, then DO where the option is wanted
// from the client too. ECHO has no DO, as WantedRemotely does not accept it.
const std::string kOpening = Cmd(kTelnetWill, kOptionEcho) +
                             Cmd(kTelnetWill, kOptionSuppressGoAhead) +
                             Cmd(kTelnetDo, kOptionSuppressGoAhead) +
                             Cmd(kTelnetWill, kOptionBinary) + Cmd(kTelnetDo, kOptionBinary);

constexpr uint8_t kOptionWindowSize = 31;
// Both commands are below SB (250), so Parse takes no option byte after them and goes straight
// back to data.
constexpr uint8_t kNop = 241;
constexpr uint8_t kAreYouThere = 246;

// A socket pair: the door's end wired as telnet:N (or fd:N), the client's
// end read and written by the test.
class TelnetLineTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair_), 0); }
  void TearDown() override {
    // The line goes first, while its descriptor is still open. It leaves the socket open, so both
    // ends are closed here.
    line_.reset();
    for (int fd : pair_)
      if (fd >= 0) close(fd);
  }

  void Open(const std::string& kind = "telnet:") {
    std::string error;
    line_ = OpenLineBackend(kind + std::to_string(pair_[1]), &error);
    ASSERT_NE(line_, nullptr) << error;
  }
  // Opens and takes the opening requests off the wire.
  void OpenPastRequests() {
    Open();
    // The constructor only queues its 15 bytes, far less than a batch; Decode, run by Service,
    // sees answered_ set and flushes them.
    line_->Service(0, 0);
    ASSERT_EQ(ClientRead(), kOpening);
  }

  void ClientSend(const std::string& bytes) {
    ASSERT_EQ(write(pair_[0], bytes.data(), bytes.size()), static_cast<long>(bytes.size()));
  }
  std::string ClientRead() {
    std::string got;
    char buffer[4096];
    long n;
    // Does not wait, so an empty string means that the line has sent nothing, which several tests
    // expect.
    while ((n = recv(pair_[0], buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
      got.append(buffer, static_cast<size_t>(n));
    return got;
  }
  // What the door's keys are once the line has read what was sent.
  std::string Keys() {
    // POLLIN is passed in without a poll. Decode also flushes the answers, so ClientRead must come
    // after this call to see them.
    line_->Service(POLLIN, 0);
    std::string keys;
    while (line_->CanReceive()) keys.push_back(static_cast<char>(line_->Receive()));
    return keys;
  }

  int pair_[2] = {-1, -1};
  std::unique_ptr<LineBackend> line_;
};

TEST_F(TelnetLineTest, AsksForCharacterModeBinaryAtOnce) {
  Open();
  line_->Service(0, 0);
  EXPECT_EQ(ClientRead(), kOpening);
  // The client agreeing to everything asked needs no answer.
  ClientSend(Cmd(kTelnetDo, kOptionEcho) + Cmd(kTelnetDo, kOptionSuppressGoAhead) +
             Cmd(kTelnetWill, kOptionSuppressGoAhead) + Cmd(kTelnetDo, kOptionBinary) +
             Cmd(kTelnetWill, kOptionBinary));
  // Each option is in kWantYes, and Negotiate moves it to kYes in silence; it agrees aloud only
  // from kNo.
  EXPECT_EQ(Keys(), "");
  EXPECT_EQ(ClientRead(), "");
  auto* telnet = static_cast<TelnetLine*>(line_.get());
  EXPECT_TRUE(telnet->LocalEnabled(kOptionEcho));
  EXPECT_TRUE(telnet->LocalEnabled(kOptionBinary));
  EXPECT_TRUE(telnet->RemoteEnabled(kOptionBinary));
  EXPECT_TRUE(telnet->RemoteEnabled(kOptionSuppressGoAhead));
}

TEST_F(TelnetLineTest, InputBecomesKeysAndAnswers) {
  struct Case {
    const char* what;
    std::string in;
    std::string keys;
    std::string answer;
  };
  // In the lone CR case "\r\r\n\n" gives CR, CR, LF: the second CR is no pair but arms afterCr_
  // again, the first LF is dropped as its pair, and the last LF is a key. In the case across a
  // command, NOP never reaches Data, so afterCr_ still holds when the LF comes. "\xff" "b" is
  // split because b would be read as another hex digit.
  const Case cases[] = {
      {"plain text", "abc", "abc", ""},
      {"IAC IAC is FFh", "a" + kIac + kIac + "b", "a\xff" "b", ""},
      {"CR NUL and CR LF are one CR", std::string("x\r\0y\r\nz", 7), "x\ry\rz", ""},
      {"lone CR, CR CR, LF alone", "a\rb\r\r\n\n", "a\rb\r\r\n", ""},
      {"CR pair across a command", "\r" + Bytes({kTelnetIac, kNop}) + "\nq", "\rq", ""},
      {"two-byte commands dropped", "a" + Bytes({kTelnetIac, kNop, kTelnetIac, kAreYouThere}) + "b",
       "ab", ""},
      {"subnegotiation skipped, IAC IAC inside",
       Bytes({kTelnetIac, kTelnetSb, kOptionTerminalType, 0, 'v', 't', kTelnetIac, kTelnetIac,
              kTelnetIac, kTelnetSe}) + "k",
       "k", ""},
      {"unknown options refused", Cmd(kTelnetWill, kOptionWindowSize) + "1" +
                                      Cmd(kTelnetDo, kOptionTerminalType) + "2",
       "12", Cmd(kTelnetDont, kOptionWindowSize) + Cmd(kTelnetWont, kOptionTerminalType)},
      {"refusal of our request not answered",
       Cmd(kTelnetDont, kOptionEcho) + Cmd(kTelnetWont, kOptionBinary), "", ""},
      {"agreement then turning off is acknowledged once",
       Cmd(kTelnetDo, kOptionEcho) + Cmd(kTelnetDont, kOptionEcho) + Cmd(kTelnetDont, kOptionEcho),
       "", Cmd(kTelnetWont, kOptionEcho)},
      {"asked again after turning off", Cmd(kTelnetWont, kOptionBinary) +
                                            Cmd(kTelnetWill, kOptionBinary),
       "", Cmd(kTelnetDo, kOptionBinary)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    OpenPastRequests();
    ClientSend(c.in);
    EXPECT_EQ(Keys(), c.keys);
    EXPECT_EQ(ClientRead(), c.answer);
  }
}

std::string Repeat(const std::string& s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

// Two limits are tested: kRefused silences a repeated request, even after a WONT, and
// kAnswersPerOption ends a loop that changes the state each time.
TEST_F(TelnetLineTest, RepeatedRequestsAreAnsweredOnceAndLoopsRunOutOfAnswers) {
  constexpr uint8_t kOption99 = 99;
  // Seven answers are left for BINARY after the opening's DO.
  const std::string toggles =
      Repeat(Cmd(kTelnetDo, kOptionBinary) + Cmd(kTelnetDont, kOptionBinary), 3) +
      Cmd(kTelnetDo, kOptionBinary);
  struct Case {
    const char* what;
    std::string in;
    std::string answer;
    bool askTerminalType;
  };
  // BINARY: the first WONT only refuses our DO and is silent, then DO and DONT alternate until the
  // count is 8. TERMINAL-TYPE: the DO is answer 1, the SEND is not counted, the first DONT is 2,
  // and three DO/DONT pairs make 8. SEND goes out once, since the WONT ends the waiting state.
  const Case cases[] = {
      {"WILL 99 a thousand times", Repeat(Cmd(kTelnetWill, kOption99), 1000),
       Cmd(kTelnetDont, kOption99), false},
      {"DO 99 a thousand times", Repeat(Cmd(kTelnetDo, kOption99), 1000),
       Cmd(kTelnetWont, kOption99), false},
      {"WILL, WONT, WILL 99", Cmd(kTelnetWill, kOption99) + Cmd(kTelnetWont, kOption99) +
                                  Cmd(kTelnetWill, kOption99),
       Cmd(kTelnetDont, kOption99), false},
      {"BINARY off and on a thousand times",
       Repeat(Cmd(kTelnetWont, kOptionBinary) + Cmd(kTelnetWill, kOptionBinary), 1000), toggles,
       false},
      {"TERMINAL-TYPE on and off a thousand times",
       Repeat(Cmd(kTelnetWill, kOptionTerminalType) + Cmd(kTelnetWont, kOptionTerminalType),
              1000),
       Bytes({kTelnetIac, kTelnetSb, kOptionTerminalType, kTerminalTypeSend, kTelnetIac,
              kTelnetSe}) +
           Cmd(kTelnetDont, kOptionTerminalType) +
           Repeat(Cmd(kTelnetDo, kOptionTerminalType) + Cmd(kTelnetDont, kOptionTerminalType), 3),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    OpenPastRequests();
    auto* telnet = static_cast<TelnetLine*>(line_.get());
    if (c.askTerminalType) {
      telnet->AskTerminalType();
      // AskTerminalType only queues the DO. It is sent and read here so that the case's answer
      // holds just the replies.
      line_->Flush();
      ASSERT_EQ(ClientRead(), Cmd(kTelnetDo, kOptionTerminalType));
    }
    ClientSend(c.in);
    EXPECT_EQ(Keys(), "");
    EXPECT_EQ(ClientRead(), c.answer);
  }
}

TEST_F(TelnetLineTest, ClientThatReadsNothingGetsNoMoreAnswers) {
  // The door's output fills the line while the client reads nothing; then
  // the client asks for every option from 100 up, twice over. Answers stop
  // at the wire's reserve, the door's bytes are all kept, and once the
  // client reads, a new request is answered again.
  int small = 4096;
  // A small send buffer makes the kernel take little, so the backlog builds up in the line's own
  // output.
  ASSERT_EQ(setsockopt(pair_[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  OpenPastRequests();
  size_t sent = 0;
  // Stops when 16384 bytes still wait after a flush; only the 512 of the reserve are then left for
  // answers.
  for (; line_->CanTransmit(); ++sent) line_->Transmit('x');
  std::string requests;
  // An int, because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int option = 100; option <= 255; ++option)
    requests += Cmd(kTelnetWill, static_cast<uint8_t>(option)) +
                Cmd(kTelnetDo, static_cast<uint8_t>(option));
  ClientSend(requests);
  EXPECT_EQ(Keys(), "");
  std::string got;
  // Each read makes room for the next write. The round limit turns lost bytes into a failure
  // instead of an endless loop.
  for (int round = 0; round < 1000 && got.size() < sent; ++round) {
    got += ClientRead();
    line_->Service(0, POLLOUT);
  }
  got += ClientRead();
  ASSERT_GE(got.size(), sent);
  EXPECT_EQ(got.substr(0, sent), std::string(sent, 'x'));
  // An answer is three bytes, so the reserve holds at most 512 / 3 = 170 of them, against 312
  // requests.
  const size_t answers = (got.size() - sent) / 3;
  EXPECT_GT(answers, 0u);
  EXPECT_LE(answers, FdLine::kControlReserve / 3);
  EXPECT_LT(answers, requests.size() / 3);
  // 99 was not among the requests. One that was would be kRefused by now and stay silent, even if
  // its answer had found no room.
  ClientSend(Cmd(kTelnetDo, 99));
  EXPECT_EQ(Keys(), "");
  EXPECT_EQ(ClientRead(), Cmd(kTelnetWont, 99));
}

// The parser's place is kept in members (state_, verb_, sub_, afterCr_), so a sequence may be cut
// after any byte, also between CR and NUL or between the two IACs.
TEST_F(TelnetLineTest, SequencesSplitAcrossReadsParseTheSame) {
  OpenPastRequests();
  std::string in = "a" + Cmd(kTelnetWill, kOptionWindowSize) +
                   Bytes({kTelnetIac, kTelnetSb, kOptionWindowSize, 0, 80, 0, 25, kTelnetIac,
                          kTelnetSe}) +
                   "\r" + std::string(1, '\0') + kIac + kIac + "b\r\nc";
  std::string keys;
  for (char c : in) {  // one byte per read
    ClientSend(std::string(1, c));
    keys += Keys();
  }
  EXPECT_EQ(keys, "a\r\xff" "b\rc");
  EXPECT_EQ(ClientRead(), Cmd(kTelnetDont, kOptionWindowSize));
}

// Only FFh is changed on the way out; CR LF passes as it is, unlike on input.
TEST_F(TelnetLineTest, OutputDoublesFFh) {
  OpenPastRequests();
  for (uint8_t b : {uint8_t{'a'}, uint8_t{0xFF}, uint8_t{'\r'}, uint8_t{'\n'}, uint8_t{0xFF}})
    line_->Transmit(b);
  line_->Flush();
  EXPECT_EQ(ClientRead(), "a\xff\xff\r\n\xff\xff");
}

// Sends 12288 keys, three times what keys_ may hold unread, and takes at most 100 a turn. Decode
// stops at the limit, and what is not yet read must wait below without loss or reordering.
TEST_F(TelnetLineTest, ManyKeysArriveInOrderWhileTheDoorReadsSlowly) {
  OpenPastRequests();
  std::string sent;
  for (int i = 0; i < 3 * static_cast<int>(TelnetLine::kKeyCapacity); ++i)
    sent.push_back(static_cast<char>('a' + i % 26));
  ClientSend(sent);
  std::string got;
  while (got.size() < sent.size()) {
    line_->Service(POLLIN, 0);
    for (int i = 0; i < 100 && line_->CanReceive(); ++i)
      got.push_back(static_cast<char>(line_->Receive()));
  }
  EXPECT_EQ(got, sent);
}

// The DO and WILL of one end meet kWantYes at the other and need no answer. Only WILL ECHO draws a
// DONT, which turns kWantYes into kNo in silence.
TEST_F(TelnetLineTest, TwoTelnetEndsSettleWithoutLooping) {
  // Both ends of the pair speak this telnet; each offers ECHO, which the
  // other refuses. After a few rounds nothing more is sent.
  std::string error;
  auto a = OpenLineBackend("telnet:" + std::to_string(pair_[0]), &error);
  auto b = OpenLineBackend("telnet:" + std::to_string(pair_[1]), &error);
  ASSERT_TRUE(a && b) << error;
  for (int round = 0; round < 10; ++round) {
    a->Service(POLLIN, 0);
    b->Service(POLLIN, 0);
  }
  EXPECT_FALSE(a->CanReceive());
  EXPECT_FALSE(b->CanReceive());
  char byte;
  // With both ends open, a negative result means that nothing is waiting; MSG_PEEK leaves the
  // stream untouched.
  EXPECT_LT(recv(pair_[0], &byte, 1, MSG_DONTWAIT | MSG_PEEK), 0);
  EXPECT_LT(recv(pair_[1], &byte, 1, MSG_DONTWAIT | MSG_PEEK), 0);
  auto* ta = static_cast<TelnetLine*>(a.get());
  EXPECT_FALSE(ta->LocalEnabled(kOptionEcho));
  EXPECT_TRUE(ta->LocalEnabled(kOptionBinary));
  EXPECT_TRUE(ta->RemoteEnabled(kOptionSuppressGoAhead));
  a->Finish();
  b->Finish();
}

TEST_F(TelnetLineTest, ClientClosingIsCarrierLossAndSocketIsLeftOpen) {
  OpenPastRequests();
  EXPECT_EQ(line_->ModemLines() & kLineCarrier, kLineCarrier);
  close(pair_[0]);
  // Keeps TearDown from closing the same number twice.
  pair_[0] = -1;
  line_->Service(POLLIN, 0);
  EXPECT_TRUE(line_->HungUp());
  EXPECT_EQ(line_->ModemLines() & kLineCarrier, 0);
  line_->Finish();
  // F_GETFD succeeds only on an open descriptor, so this shows that Finish did not close the
  // socket.
  EXPECT_GE(fcntl(pair_[1], F_GETFD), 0);
}

// The same bytes without the layer: the command and the CR NUL reach the door unchanged, and FFh
// goes out once.
TEST_F(TelnetLineTest, DescriptorLineStaysRaw) {
  Open("fd:");
  line_->Service(0, 0);
  EXPECT_EQ(ClientRead(), "");
  std::string in = Cmd(kTelnetDo, kOptionEcho) + "\r" + std::string(1, '\0');
  ClientSend(in);
  EXPECT_EQ(Keys(), in);
  line_->Transmit(0xFF);
  line_->Flush();
  EXPECT_EQ(ClientRead(), "\xff");
}

TEST(TelnetWiringTest, BadSettingsAreRefused) {
  for (const char* setting : {"telnet:", "telnet:x1", "telnet:-1", "telnet:987654"}) {
    // New for each setting, so a message left by an earlier one cannot satisfy the check.
    std::string error;
    EXPECT_EQ(OpenLineBackend(setting, &error), nullptr) << setting;
    EXPECT_FALSE(error.empty()) << setting;
  }
}

}  // namespace
}  // namespace platform
