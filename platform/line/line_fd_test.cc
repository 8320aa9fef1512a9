// The descriptor wiring's transmit window: bytes stored straight into the
// output and bytes given to Transmit are one stream, written in the same
// batches.
#include "platform/line/line_fd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace platform {
namespace {

class FdLineWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
    ASSERT_GE(fcntl(fds[1], F_SETPIPE_SZ, 1 << 20), 1 << 20);
  }
  void TearDown() override { close(fds[0]); }
  std::string Drain() {
    std::string got;
    char buffer[65536];
    long n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) got.append(buffer, n);
    return got;
  }
  // The UART's way: the window when open, else CanTransmit and Transmit.
  static bool Send(FdLine& line, uint8_t byte) {
    if (line.TransmitInWindow(byte)) return true;
    if (!line.CanTransmit()) return false;
    line.Transmit(byte);
    return true;
  }
  int fds[2];
};

TEST_F(FdLineWindowTest, WindowAndTransmitAreOneStreamWrittenInWholeBatches) {
  FdLine line(-1, fds[1], true);
  std::string sent;
  auto byteAt = [](size_t i) { return static_cast<uint8_t>(i * 7 + i / 251); };
  for (size_t i = 0; i + 1 < FdLine::kOutputBatch; ++i) {
    ASSERT_TRUE(line.TransmitInWindow(byteAt(i)));
    sent += static_cast<char>(byteAt(i));
  }
  EXPECT_FALSE(line.TransmitInWindow('x'));  // the batch's last byte comes through Transmit
  EXPECT_EQ(Drain(), "");
  ASSERT_TRUE(Send(line, byteAt(sent.size())));
  sent += static_cast<char>(byteAt(sent.size()));
  EXPECT_EQ(Drain(), sent);  // one whole batch, written at once
  // Mixed, across several batches, with a wrapper's bytes in between.
  std::string more;
  for (size_t i = 0; i < 3 * FdLine::kOutputBatch + 17; ++i) {
    uint8_t byte = byteAt(i + 5);
    if (i % 1000 == 999)
      line.Transmit(byte);
    else
      ASSERT_TRUE(Send(line, byte));
    more += static_cast<char>(byte);
  }
  line.Finish();
  EXPECT_EQ(Drain(), more);
}

TEST_F(FdLineWindowTest, HangUpAndFinishShutTheWindow) {
  {
    FdLine line(-1, fds[1], false);
    ASSERT_TRUE(line.TransmitInWindow('a'));
    line.Finish();
    EXPECT_FALSE(line.TransmitInWindow('b'));
    EXPECT_EQ(Drain(), "a");
  }
  close(fds[0]);
  FdLine line(-1, fds[1], true);
  ASSERT_TRUE(line.TransmitInWindow('c'));
  line.Flush();  // the reader has gone: a hang-up, the output dropped
  EXPECT_TRUE(line.HungUp());
  EXPECT_FALSE(line.TransmitInWindow('d'));
  ASSERT_EQ(pipe(fds), 0);  // for TearDown
  close(fds[1]);
}

}  // namespace
}  // namespace platform
