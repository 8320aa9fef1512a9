// Whether the devices on the bus have anything a tick could move. Set when
// every device's last tick found nothing; cleared by a change on a wire's
// side (input read in the wait, room to transmit grown by a write, modem
// lines or a hang-up changed: LineBackend::NoteChange) and by a register
// access that changes what a tick finds (WakeDeviceTicks). While it stays
// set, whatever a backend last answered still holds, and the bus skips the
// ticks.
#pragma once

namespace platform {

inline constinit bool g_devicesQuiet = false;

inline bool DevicesQuiet() { return g_devicesQuiet; }
inline void WakeDeviceTicks() { g_devicesQuiet = false; }

}  // namespace platform
