// Interrupt-driven 8250 serial port driver. Port numbers 1 to 15 (low four
// bits used); ports 1 to 4 can be opened.
#pragma once
#include <cstdint>

namespace comm {

// Driver initialisation: empties the port table, adds the exit procedure
// that closes every open port with DTR and RTS left raised.
void InitComDriver();

bool ComSetPortAddress(uint8_t port, uint16_t baseAddress, uint8_t maskBit, uint8_t vector);
bool ComOpen(uint8_t port, uint16_t baud, char parity, uint8_t dataBits, uint8_t stopBits,
             int16_t receiveSize, int16_t transmitSize, bool raiseLines);
bool ComSetLine(uint8_t port, uint16_t baud, char parity, uint8_t dataBits, uint8_t stopBits);
void ComClose(uint8_t port, bool dropLines);
bool ComSetCtsFlow(uint8_t port, uint8_t on);
bool ComPutChar(uint8_t port, uint8_t byte);
bool ComGetChar(uint8_t port, uint8_t* byte);
int16_t ComRxCount(uint8_t port);
int16_t ComTxCount(uint8_t port);
uint8_t ComModemStatus(uint8_t port);

// Modem status bits.
constexpr uint8_t kMsrCtsChanged = 0x01;
constexpr uint8_t kMsrCts = 0x10;
constexpr uint8_t kMsrDsr = 0x20;
constexpr uint8_t kMsrRing = 0x40;
constexpr uint8_t kMsrCarrier = 0x80;

}  // namespace comm
