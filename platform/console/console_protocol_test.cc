/*
 * Checks the console's wire format from both ends: exact bytes where the layout matters, and
 * encode-then-decode round trips for the hello, the node info and the screen. The stream tests
 * feed encoded messages to a ConsoleMessageReader in pieces, or give it bytes that are no message,
 * and look at what comes out. Payloads that are too short or of the wrong size must be refused.
 * The tests share no state, so they can run in any order.
 */
#include "platform/console/console_protocol.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(ConsoleProtocol, MessageHeaderIsTypeThenLittleEndianLength) {
  // 258 is 0x0102, so its two length bytes differ and a swapped order would show.
  std::string wire = EncodeConsoleMessage(ConsoleMessageType::kKeys, std::string(258, 'x'));
  ASSERT_EQ(wire.size(), 3u + 258u);
  EXPECT_EQ(wire[0], 'K');
  EXPECT_EQ(static_cast<uint8_t>(wire[1]), 0x02);
  EXPECT_EQ(static_cast<uint8_t>(wire[2]), 0x01);
  EXPECT_EQ(EncodeConsoleMessage(ConsoleMessageType::kVersion, EncodeVersion(1)),
            std::string("V\x02\x00\x01\x00", 5));
}

TEST(ConsoleProtocol, ReaderTakesMessagesSplitAnywhere) {
  std::string wire = EncodeConsoleMessage(ConsoleMessageType::kHello, EncodeHello({1, ConsoleMode::kAttach})) +
                     EncodeConsoleMessage(ConsoleMessageType::kKeys, "ab") +
                     EncodeConsoleMessage(ConsoleMessageType::kBeep, "");
  // The wire has 6 + 5 + 3 = 14 bytes, so the pieces run from single bytes, which split headers
  // and payloads, to the whole stream at once.
  for (size_t piece = 1; piece <= wire.size(); ++piece) {
    ConsoleMessageReader reader;
    std::vector<ConsoleMessage> got;
    for (size_t at = 0; at < wire.size(); at += piece) {
      reader.Append(std::string_view(wire).substr(at, piece));
      ConsoleMessage m;
      while (reader.Next(&m)) got.push_back(m);
    }
    ASSERT_EQ(got.size(), 3u) << "pieces of " << piece;
    EXPECT_EQ(got[0].type, ConsoleMessageType::kHello);
    EXPECT_EQ(got[1].payload, "ab");
    EXPECT_EQ(got[2].type, ConsoleMessageType::kBeep);
    EXPECT_EQ(reader.Buffered(), 0u);
  }
}

TEST(ConsoleProtocol, GarbageBreaksTheStreamForGood) {
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"unknown type", std::string("Z\x00\x00", 3)},
      {"payload over the limit", std::string("K\x01\x20", 3)},  // 8193
      {"text instead of messages", "GET / HTTP/1.0\r\n"},
  };
  for (const Case& c : cases) {
    ConsoleMessageReader reader;
    reader.Append(c.bytes);
    ConsoleMessage m;
    EXPECT_FALSE(reader.Next(&m)) << c.what;
    EXPECT_TRUE(reader.Broken()) << c.what;
    // A well-formed message after the garbage must not bring the stream back.
    reader.Append(EncodeConsoleMessage(ConsoleMessageType::kBeep, ""));
    EXPECT_FALSE(reader.Next(&m)) << c.what;
  }
}

TEST(ConsoleProtocol, HelloAndInfoRoundTripAndShortPayloadsFail) {
  ConsoleHello hello;
  ASSERT_TRUE(DecodeHello(EncodeHello({1, ConsoleMode::kWatch}), &hello));
  EXPECT_EQ(hello.mode, ConsoleMode::kWatch);
  EXPECT_FALSE(DecodeHello(std::string("\x01\x00\x07", 3), &hello));  // no such mode
  EXPECT_FALSE(DecodeHello("\x01", &hello));

  NodeConsoleInfo info{7, 42, 3, 2, "Eddie Tester", "/srv/bbs/node7"};
  std::string wire = EncodeInfo(info);
  // 0x2a is the 42 minutes left, and the closing 0x0c is the length of the 12-letter name.
  EXPECT_EQ(wire.substr(0, 11), std::string("\x07\x2a\x00\x00\x00\x03\x00\x00\x00\x02\x0c", 11));
  NodeConsoleInfo back;
  ASSERT_TRUE(DecodeInfo(wire, &back));
  EXPECT_EQ(back.node, 7);
  EXPECT_EQ(back.minutesLeft, 42);
  EXPECT_EQ(back.minutesOnLine, 3);
  EXPECT_EQ(back.viewers, 2);
  EXPECT_EQ(back.callerName, "Eddie Tester");
  EXPECT_EQ(back.nodeDirectory, "/srv/bbs/node7");
  // The directory ends exactly at the end of the wire, so a cut at any of the 39 shorter lengths,
  // 0 to 38, loses something the decoder needs.
  for (size_t cut = 0; cut < wire.size(); ++cut)
    EXPECT_FALSE(DecodeInfo(wire.substr(0, cut), &back)) << "cut at " << cut;
}

TEST(ConsoleProtocol, ScreenCarriesEveryCellAndTheCursor) {
  TextScreen screen;
  screen.Set(1, 1, Cell{'A', 0x1F});
  screen.Set(25, 80, Cell{0xDB, 0x4E});
  screen.SetCursor(12, 24);
  std::string wire = EncodeScreen(screen);
  ASSERT_EQ(wire.size(), 4002u);
  // The literal is split after \x18 because a hex escape would take the A as another digit.
  EXPECT_EQ(wire.substr(0, 4), std::string("\x0c\x18" "A\x1f", 4));
  EXPECT_EQ(wire.substr(4000), std::string("\xdb\x4e", 2));

  TextScreen back;
  ASSERT_TRUE(DecodeScreen(wire, &back));
  EXPECT_EQ(back.At(1, 1), (Cell{'A', 0x1F}));
  EXPECT_EQ(back.At(25, 80), (Cell{0xDB, 0x4E}));
  EXPECT_EQ(back.CursorColumn(), 12);
  EXPECT_EQ(back.CursorRow(), 24);
  EXPECT_FALSE(DecodeScreen(wire.substr(1), &back));

  // Column 81 is one past the right edge; row 3 is valid, yet both bytes go out as 0.
  screen.SetCursor(81, 3);  // off the screen: sent as none
  EXPECT_EQ(EncodeScreen(screen).substr(0, 2), std::string("\x00\x00", 2));
}

}  // namespace
}  // namespace platform
