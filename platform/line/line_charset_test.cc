/*
 * Checks the translation between code page 437 and UTF-8 on two kinds of wire. BufferCall puts the
 * layer over an in-memory BufferLine, so glyphs, clears, input sequences and 7-bit lines are
 * tested byte for byte without a descriptor. CharsetWireTest opens a real socket pair, with the
 * door's line on one end and the test as the client on the other, to cover telnet escaping, a full
 * wire and the choice by terminal type. There nothing moves by itself: the tests call Service or
 * Flush to carry bytes across.
 */
#include "platform/line/line_charset.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/line/line_buffer.h"
#include "platform/line/line_fd.h"
#include "platform/line/line_telnet.h"
#include "platform/line/line_wiring.h"

namespace platform {
namespace {

// Code page 437 80h-FFh as a PC draws them (FFh is the no-break space).
const std::string kUpperHalfUtf8 =
    "ÇüéâäàåçêëèïîìÄÅ"
    "ÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
    "áíóúñÑªº¿⌐¬½¼¡«»"
    "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧"
    "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    "αßΓπΣσµτΦΘΩδ∞φε∩"
    "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";

// The counter is an int because a uint8_t would wrap from FFh to 0 and the loop would never end.
std::string UpperHalf() {
  std::string bytes;
  for (int b = 0x80; b <= 0xFF; ++b) bytes.push_back(static_cast<char>(b));
  return bytes;
}

// A wrapper over a buffer wire; the peer's side is the test's.
struct BufferCall {
  explicit BufferCall(CallerCharset charset) {
    auto owned = std::make_unique<BufferLine>();
    // Taken before the move; line then owns the buffer, so wire is good only as long as line
    // lives.
    wire = owned.get();
    line = WithCallerCharset(std::move(owned), charset);
  }
  std::string Send(const std::string& bytes) {
    for (char c : bytes) {
      EXPECT_TRUE(line->CanTransmit());
      line->Transmit(static_cast<uint8_t>(c));
    }
    return wire->TakeReceived();
  }
  // Keys the UART sees, the peer's bytes sent one at a time.
  std::string Keys(const std::string& bytes) {
    std::string keys;
    for (char c : bytes) {
      // Draining after each byte makes the decoder keep a partial sequence across calls: é gives
      // no key at C3h and 82h at A9h.
      wire->PeerSend(std::string(1, c));
      while (line->CanReceive()) keys.push_back(static_cast<char>(line->Receive()));
    }
    return keys;
  }
  BufferLine* wire;
  std::unique_ptr<LineBackend> line;
};

TEST(CallerCharsetTest, UpperHalfGoesOutAsItsGlyphsAndComesBack) {
  BufferCall call(CallerCharset::kUtf8);
  EXPECT_EQ(call.Send(UpperHalf()), kUpperHalfUtf8);
  EXPECT_EQ(call.Keys(kUpperHalfUtf8), UpperHalf());
  std::string lowerHalf;
  for (int b = 0; b < 0x80; ++b) lowerHalf.push_back(static_cast<char>(b));
  EXPECT_EQ(call.Send(lowerHalf), lowerHalf);
  EXPECT_EQ(call.Keys(lowerHalf), lowerHalf);
}

TEST(CallerCharsetTest, ClearScreenIsFollowedByHome) {
  struct Case {
    const char* what;
    std::string out;
    std::string wire;
  };
  // In ESC [ 2 2 J the matcher has three bytes when the second 2 arrives instead of J, and it
  // starts over. The CDh literal is split because a hex escape would also swallow the 2 after it.
  const Case cases[] = {
      {"clear", "\x1b[2Jx", "\x1b[2J\x1b[Hx"},
      {"after an ESC that began nothing", "\x1b\x1b[2J", "\x1b\x1b[2J\x1b[H"},
      {"twice", "\x1b[2J\x1b[2J", "\x1b[2J\x1b[H\x1b[2J\x1b[H"},
      {"other erases untouched", "\x1b[2K\x1b[J\x1b[0;2J\x1b[22J", "\x1b[2K\x1b[J\x1b[0;2J\x1b[22J"},
      {"a glyph inside breaks it", "\x1b[\xcd" "2J", "\x1b[═2J"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BufferCall call(CallerCharset::kUtf8);
    EXPECT_EQ(call.Send(c.out), c.wire);
  }
}

TEST(CallerCharsetTest, InputSequences) {
  struct Case {
    const char* what;
    std::string in;
    std::string keys;
  };
  // F4 90 80 80 decodes to 110000h, one past the last code point. The smiley, note and house are
  // complete sequences, but their code page 437 bytes are below 80h, so they give no key rather
  // than a control byte.
  const Case cases[] = {
      {"ASCII", "abc\r", "abc\r"},
      {"two-byte letter", "é", "\x82"},
      {"three-byte box", "╔═╗", "\xc9\xcd\xbb"},
      {"no-break space is FFh", "\u00A0", "\xff"},
      {"not in code page 437", "a€b", "ab"},
      {"four-byte character", "a\xf0\x9f\x98\x80" "b", "ab"},
      {"a glyph of a control byte is no key", "☺♪⌂x", "x"},
      {"cut by ASCII", "\xc3" "a\xe2\x95" "b", "ab"},
      {"cut by a new lead", "\xe2\xc3\xa9", "\x82"},
      {"stray continuation bytes", "\xa9\x80x", "x"},
      {"overlong forms", "\xc0\xaf\xc1\x81\xe0\x80\xaf\xf0\x80\x80\xaf/", "/"},
      {"surrogate", "\xed\xa0\x80" "z", "z"},
      {"beyond U+10FFFF and never-valid bytes", "\xf4\x90\x80\x80\xf5\xfe\xff" "q", "q"},
      {"cut at the end, then a key", "\xe2\x95", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BufferCall call(CallerCharset::kUtf8);
    EXPECT_EQ(call.Keys(c.in), c.keys);
  }
  // A cut sequence holds nothing back: the next key arrives on its own.
  BufferCall call(CallerCharset::kUtf8);
  EXPECT_EQ(call.Keys("\xe2\x95"), "");
  EXPECT_EQ(call.Keys("y"), "y");
}

TEST(CallerCharsetTest, SevenBitLineAndCp437AreNotTranslated) {
  const std::string bytes = "\x1b[2J\xc9\xcd\xff";
  BufferCall sevenBit(CallerCharset::kUtf8);
  // With 7 data bits Translating is false and homing is off although the charset is UTF-8, so é
  // comes in as its two raw bytes.
  sevenBit.line->SetLineSettings(LineSettings{12, 7, 'E', 1, false});
  EXPECT_EQ(sevenBit.Send(bytes), bytes);
  EXPECT_EQ(sevenBit.Keys("é"), "é");
  EXPECT_EQ(sevenBit.wire->SettingsHistory().size(), 1u);  // passed on

  BufferCall cp437(CallerCharset::kCp437);
  EXPECT_EQ(dynamic_cast<CharsetLine*>(cp437.line.get()), nullptr);  // no layer at all
  EXPECT_EQ(cp437.Send(bytes), bytes);
}

TEST(CallerCharsetTest, SettingNames) {
  struct Case {
    const char* text;
    bool known;
    CallerCharset charset;
  };
  const Case cases[] = {
      {"cp437", true, CallerCharset::kCp437}, {"CP437", true, CallerCharset::kCp437},
      {"utf-8", true, CallerCharset::kUtf8},  {"UTF8", true, CallerCharset::kUtf8},
      {"Auto", true, CallerCharset::kAuto},   {"", false, CallerCharset::kCp437},
      {"utf-16", false, CallerCharset::kCp437}, {"latin1", false, CallerCharset::kCp437},
  };
  for (const Case& c : cases) {
    CallerCharset got = CallerCharset::kCp437;
    EXPECT_EQ(ParseCallerCharset(c.text, &got), c.known) << c.text;
    if (c.known) {
      EXPECT_EQ(got, c.charset) << c.text;
    }
  }
}

// A socket pair: the door's end wired as telnet:N or fd:N with a charset.
class CharsetWireTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair_), 0); }
  void TearDown() override {
    // The line goes first: its destructor may still write to and wait on the descriptor, which
    // must be open then.
    line_.reset();
    for (int fd : pair_)
      if (fd >= 0) close(fd);
  }
  void Open(const std::string& kind, CallerCharset charset) {
    std::string error;
    line_ = WithCallerCharset(OpenLineBackend(kind + std::to_string(pair_[1]), &error), charset);
    ASSERT_NE(line_, nullptr) << error;
    // Even with no events, servicing sends output already queued, such as the telnet opening.
    line_->Service(0, 0);
  }
  void ClientSend(const std::string& bytes) {
    ASSERT_EQ(write(pair_[0], bytes.data(), bytes.size()), static_cast<long>(bytes.size()));
    line_->Service(POLLIN, 0);
  }
  std::string ClientRead() {
    std::string got;
    char buffer[4096];
    long n;
    // MSG_DONTWAIT ends the loop once the socket is empty, so no output gives an empty string
    // instead of a hang.
    while ((n = recv(pair_[0], buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
      got.append(buffer, static_cast<size_t>(n));
    return got;
  }
  std::string DoorSends(const std::string& bytes) {
    for (char c : bytes) line_->Transmit(static_cast<uint8_t>(c));
    line_->Flush();
    return ClientRead();
  }
  std::string Keys() {
    std::string keys;
    while (line_->CanReceive()) keys.push_back(static_cast<char>(line_->Receive()));
    return keys;
  }
  // The static_cast needs a CharsetLine on top, so call this only where WithCallerCharset has
  // wrapped the line, not for cp437 or for auto on fd:N.
  CallerCharset Charset() { return static_cast<CharsetLine*>(line_.get())->Charset(); }

  int pair_[2] = {-1, -1};
  std::unique_ptr<LineBackend> line_;
};

std::string Cmd(uint8_t verb, uint8_t option) {
  return {static_cast<char>(kTelnetIac), static_cast<char>(verb), static_cast<char>(option)};
}
std::string TerminalTypeIs(const std::string& name) {
  // The NUL is added as a std::string of length 1, since in a literal passed as a C string it
  // would end the text there.
  return "\xff\xfa\x18" + std::string(1, '\0') + name + "\xff\xf0";
}
const std::string kSendTerminalType = "\xff\xfa\x18\x01\xff\xf0";

TEST_F(CharsetWireTest, FFhUnderTelnet) {
  Open("telnet:", CallerCharset::kUtf8);
  const std::string opening = ClientRead();
  EXPECT_EQ(opening.find(Cmd(kTelnetDo, kOptionTerminalType)), std::string::npos);
  // The charset layer is above telnet, so FFh has become C2 A0 before telnet sees it.
  EXPECT_EQ(DoorSends("\xff\xcd"), "\xc2\xa0\xe2\x95\x90");  // no IAC to double
  // Telnet reduces FF FF to one FFh, which the decoder drops as never valid; only C2 A0, a and b
  // make keys.
  ClientSend("\xc2\xa0" "a\xff\xff" "b");                     // IAC IAC: FFh, not UTF-8
  EXPECT_EQ(Keys(), "\xff" "ab");
}

TEST_F(CharsetWireTest, OutputPastAFullWireIsKept) {
  // The client reads nothing for a while: the line stops taking bytes, and
  // every byte taken arrives, each box byte as three.
  int small = 4096;
  ASSERT_EQ(setsockopt(pair_[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  Open("fd:", CallerCharset::kUtf8);
  // 65536 box bytes make 196608 bytes on the wire, far more than the small buffer holds, so the
  // line must stall.
  const int count = 64 * 1024;
  std::string got;
  int sent = 0;
  bool stalled = false;
  while (sent < count) {
    if (line_->CanTransmit()) {
      line_->Transmit(0xCD);
      ++sent;
      continue;
    }
    stalled = true;
    got += ClientRead();
    line_->Service(0, POLLOUT);
  }
  std::string expected;
  for (int i = 0; i < count; ++i) expected += "═";
  // The round limit turns lost bytes into a failed check instead of an endless loop.
  for (int round = 0; round < 1000 && got.size() < expected.size(); ++round) {
    line_->Service(0, POLLOUT);
    got += ClientRead();
  }
  EXPECT_TRUE(stalled);
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
}

TEST_F(CharsetWireTest, AutoAsksForTheTerminalTypeAndFollowsIt) {
  struct Case {
    std::string name;
    CallerCharset charset;
  };
  using namespace std::string_literals;
  // The s suffix keeps the NULs, at which a plain literal would be cut. Types are compared as
  // whole names, and one not in the list, even VT100, means UTF-8.
  const Case cases[] = {
      {"ANSI", CallerCharset::kCp437},         {"ansi-bbs", CallerCharset::kCp437},
      {"PC-ANSI", CallerCharset::kCp437},      {"SyncTERM", CallerCharset::kCp437},
      {"XTERM", CallerCharset::kUtf8},         {"xterm-256color", CallerCharset::kUtf8},
      {"LINUX", CallerCharset::kUtf8},         {"SCREEN", CallerCharset::kUtf8},
      {"TMUX-256COLOR", CallerCharset::kUtf8}, {"VT100", CallerCharset::kUtf8},
      {"", CallerCharset::kCp437},
      // A name ends at a NUL.
      {"ANSI\0"s, CallerCharset::kCp437},   {"\0"s, CallerCharset::kCp437},
      {"ANSI\0XTERM"s, CallerCharset::kCp437}, {"XTERM\0ANSI"s, CallerCharset::kUtf8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.name));
    // A line settles only once, so each case needs a fresh pair and line.
    TearDown();
    SetUp();
    Open("telnet:", CallerCharset::kAuto);
    EXPECT_NE(ClientRead().find(Cmd(kTelnetDo, kOptionTerminalType)), std::string::npos);
    // The banner before the answer: plain, a clear homed.
    EXPECT_EQ(DoorSends("\x1b[2JHi"), "\x1b[2J\x1b[HHi");
    ClientSend(Cmd(kTelnetWill, kOptionTerminalType));
    EXPECT_EQ(ClientRead(), kSendTerminalType);
    EXPECT_EQ(Charset(), CallerCharset::kAuto);
    ClientSend(TerminalTypeIs(c.name));
    EXPECT_EQ(Charset(), c.charset);
    EXPECT_EQ(DoorSends("\xc9"), c.charset == CallerCharset::kUtf8 ? "╔" : "\xc9");
    EXPECT_EQ(ClientRead(), "");  // nothing more asked
  }
}

TEST_F(CharsetWireTest, AutoWithoutAnAnswerIsCp437) {
  // The client refuses.
  Open("telnet:", CallerCharset::kAuto);
  ClientRead();
  ClientSend(Cmd(kTelnetWont, kOptionTerminalType));
  EXPECT_EQ(Charset(), CallerCharset::kCp437);
  EXPECT_EQ(DoorSends("\x1b[2J\xc9"), "\x1b[2J\xc9");

  // The client agrees but has not named a type when the first glyph goes
  // out; a later answer changes nothing.
  TearDown();
  SetUp();
  Open("telnet:", CallerCharset::kAuto);
  ClientRead();
  ClientSend(Cmd(kTelnetWill, kOptionTerminalType));
  EXPECT_EQ(ClientRead(), kSendTerminalType);
  // C9h is 80h or above while the charset is still auto, so Transmit settles on cp437 before
  // encoding it.
  EXPECT_EQ(DoorSends("\xc9"), "\xc9");
  ClientSend(TerminalTypeIs("XTERM"));
  EXPECT_EQ(Charset(), CallerCharset::kCp437);
  // FFh now reaches telnet as a raw byte and goes out doubled, and the clear is not homed.
  EXPECT_EQ(DoorSends("\x1b[2J\xc9\xff"), "\x1b[2J\xc9\xff\xff");
}

TEST_F(CharsetWireTest, AutoOnARawDescriptorIsCp437) {
  Open("fd:", CallerCharset::kAuto);
  // Without telnet there is no one to ask, so the line comes back unwrapped.
  EXPECT_EQ(dynamic_cast<CharsetLine*>(line_.get()), nullptr);
  EXPECT_EQ(ClientRead(), "");  // nothing asked
  EXPECT_EQ(DoorSends("\x1b[2J\xc9"), "\x1b[2J\xc9");
}

}  // namespace
}  // namespace platform
