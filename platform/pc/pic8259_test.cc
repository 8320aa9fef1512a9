// The 8259 pair keeps what it would deliver between looks; every look must
// agree with working it out afresh from the registers.
#include "platform/pc/pic8259.h"

#include <gtest/gtest.h>

#include <random>

namespace platform {
namespace {

// Fully nested priority from the registers alone: the first line, in
// priority order, that is in service blocks it and everything after it;
// the first unmasked request before that is taken.
int PendingLineOf(const Pic8259& chip, uint8_t extraRequests) {
  for (int line = 0; line < 8; ++line) {
    unsigned bit = 1u << line;
    if (chip.InService() & bit) return -1;
    if (((chip.Requests() | extraRequests) & bit) && !(chip.Mask() & bit)) return line;
  }
  return -1;
}

// The vector a from-scratch look would take, -1 for none.
int ExpectedVector(const PicPair& pic) {
  int slaveLine = PendingLineOf(pic.Slave(), 0);
  int masterLine =
      PendingLineOf(pic.Master(), slaveLine >= 0 ? 1u << kPicCascadeLine : 0);
  if (masterLine < 0) return -1;
  if (masterLine == kPicCascadeLine && slaveLine >= 0) return kPicSlaveVectorBase + slaveLine;
  return kPicMasterVectorBase + masterLine;
}

TEST(PicPairTest, WhatItWouldTakeAlwaysAgreesWithTheRegisters) {
  std::mt19937 random(8259);
  PicPair pic;
  // Mostly the lines a serial card uses, so requests, service and ends of
  // interrupt interleave; now and then any line and any mask.
  const int usualLines[] = {3, 4, 10, 0, 2};
  int taken = 0;
  for (int step = 0; step < 200000; ++step) {
    SCOPED_TRACE(step);
    switch (random() % 8) {
      case 0:
      case 1:
      case 2: {
        int irq = random() % 4 == 0 ? static_cast<int>(random() % 16) : usualLines[random() % 5];
        pic.SetIrq(irq, random() % 2 == 0);
        break;
      }
      case 3:
        if (random() % 16 == 0)
          pic.WritePort(random() % 2 ? kPicMasterMask : kPicSlaveMask,
                        static_cast<uint8_t>(random()));
        else
          pic.WritePort(kPicMasterMask, static_cast<uint8_t>(random() % 4 ? 0xE3 : 0xFB));
        break;
      case 4:
        pic.WritePort(kPicMasterCommand, kPicNonSpecificEoi);
        break;
      case 5:
        pic.WritePort(kPicSlaveCommand, kPicNonSpecificEoi);
        break;
      default:
        if (random() % 2 == 0 && (pic.Slave().Mask() & 0x04)) pic.WritePort(kPicSlaveMask, 0xFB);
        break;
    }
    int expected = ExpectedVector(pic);
    ASSERT_EQ(pic.Pending(), expected >= 0);
    if (expected >= 0 && random() % 2 == 0) {
      ASSERT_EQ(pic.Acknowledge(), expected);
      ++taken;
      ASSERT_EQ(pic.Pending(), ExpectedVector(pic) >= 0);
    }
  }
  EXPECT_GT(taken, 1000);  // the walk did reach the delivery paths
}

}  // namespace
}  // namespace platform
