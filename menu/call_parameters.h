// Call parameters: set once by the call set-up from CALLINFO.BBS and
// CONFIGWC.BBS, and not changed afterwards.
#pragma once
#include <cstdint>

namespace menu {

struct CallParameters {
  bool LocalMode = true;
  bool ColourMode = false;
  bool MnpConnection = false;
  uint16_t PortSpeed = 0;
  uint8_t DataBits = 8;
  char Parity = 'N';
  uint8_t IrqMask = 0x10;
  uint8_t IrqVector = 0x0C;
  bool CtsFlow = false;
  uint8_t TextColour = 7;
  uint8_t ComPortNumber = 0;
};

const CallParameters& CallParams();
CallParameters& MutableCallParamsForSetUp();  // the call set-up and tests only

}  // namespace menu
