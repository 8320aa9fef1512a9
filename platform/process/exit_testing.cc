// The exit chain's test seam: a halt that throws.
#include "platform/process/exit.h"

namespace platform {
namespace {

[[noreturn]] void ThrowHalted(int code) { throw HaltedForTest{code}; }

}  // namespace

void SetHaltThrowsForTest(bool throws) { SetHaltSeamForTest(throws ? ThrowHalted : nullptr); }

}  // namespace platform
