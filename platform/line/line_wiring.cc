// Serial port wiring: LANTHORN_COMn settings, the UARTs on the bus and the
// wait's view of each line.
#include "platform/line/line_wiring.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string_view>

#include "platform/process/events.h"
#include "platform/process/exit.h"
#include "platform/line/line_charset.h"
#include "platform/line/line_fd.h"
#include "platform/line/line_telnet.h"

namespace platform {

namespace {

constexpr uint16_t kUartPortSpan = kUartRegisterCount;

// One wired port: its backend, its UART and the wait's two sources (input
// and output; stdio has two descriptors).
class SerialLine {
 public:
  // input_ and output_ keep a pointer to this object, and the bus and the wait keep pointers to
  // its members, so it must stay at one address; that is why copying is deleted and the wiring
  // table holds it through a unique_ptr.
  SerialLine(std::unique_ptr<LineBackend> owned, LineBackend* backend, uint16_t base, int irq)
      : owned_(std::move(owned)), backend_(backend), uart_(backend, irq), input_(this, true),
        output_(this, false) {
    AttachIoDevice(base, kUartPortSpan, &uart_);
    RegisterWakeSource(&input_);
    RegisterWakeSource(&output_);
  }
  // Everything that points into this object is taken back before the members go, so neither the
  // wait nor a port access can reach a dead UART.
  ~SerialLine() {
    UnregisterWakeSource(&input_);
    UnregisterWakeSource(&output_);
    DetachIoDevice(&uart_);
  }
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;

  Uart8250& Uart() { return uart_; }

  // The UART object survives the move, so pointers handed out earlier stay valid. A negative irq
  // keeps the present interrupt line.
  void Place(uint16_t base, int irq) {
    DetachIoDevice(&uart_);
    AttachIoDevice(base, kUartPortSpan, &uart_);
    if (irq >= 0) uart_.SetIrq(irq);
  }
  LineBackend& Backend() { return *backend_; }

  // The backend goes first, so that whatever it brings in or changes is already visible to the
  // UART when interrupts are delivered.
  void Service(short readEvents, short writeEvents) {
    backend_->Service(readEvents, writeEvents);
    InterruptDeliveryPoint();
  }

 private:
  // A wake source answers for a single descriptor, hence two per line. On a tty or socket both
  // name the same descriptor, and each asks only for its own direction's events.
  class Source : public WakeSource {
   public:
    Source(SerialLine* line, bool input) : line_(line), input_(input) {}
    int WakeFd() override {
      return input_ ? line_->backend_->ReadFd() : line_->backend_->WriteFd();
    }
    short WakeEvents() override {
      return input_ ? line_->backend_->ReadEvents() : line_->backend_->WriteEvents();
    }
    void OnWake(short revents) override {
      if (input_)
        line_->Service(revents, 0);
      else
        line_->Service(0, revents);
    }
    // Before blocking: batched output goes out, carrier is looked at, and
    // the wait does not block while the UART can move a byte.
    bool HasPendingWork() override {
      // Only the input source does the work before blocking; otherwise every line would be
      // serviced twice for each wait.
      if (!input_) return false;
      // This calls the backend directly instead of SerialLine::Service, so no interrupt is
      // delivered from here; the answer below only tells the wait whether to block.
      line_->backend_->Service(0, 0);
      return line_->uart_.CanMakeProgress();
    }

   private:
    SerialLine* line_;
    bool input_;
  };

  // Null when the caller keeps the backend alive. Declared before uart_, so it is destroyed after
  // the UART that holds a pointer to the same backend.
  std::unique_ptr<LineBackend> owned_;
  LineBackend* backend_;
  Uart8250 uart_;
  Source input_;
  Source output_;
};

// Wiring state. Owned by this file; main line only.
struct WiringState {
  // Indexed by COM number minus one; a null entry is an unwired port.
  std::array<std::unique_ptr<SerialLine>, kComLineCount> lines;
  std::array<std::string, kComLineCount> errors;
  bool environmentDone = false;
};

WiringState& Wiring() {
  static WiringState state;
  return state;
}

// COM numbers count from 1. Every public function taking one checks it here before using com - 1
// as an index.
bool ValidCom(int com) { return com >= 1 && com <= kComLineCount; }

// Parses the N of "fd:N" and the like: a decimal descriptor number.
bool ParseFd(std::string_view text, int* fd) {
  // Nine digits give at most 999999999, which fits an int, so the loop below cannot overflow.
  // Signs and spaces are refused too, and *fd is left untouched on failure.
  if (text.empty() || text.size() > 9) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  *fd = value;
  return true;
}

std::unique_ptr<LineBackend> OpenFdSetting(std::string_view rest, std::string* error) {
  int fd = -1;
  if (!ParseFd(rest, &fd)) {
    *error = "bad descriptor number";
    return nullptr;
  }
  return OpenFdLine(fd, error);
}

std::unique_ptr<LineBackend> OpenStdioSetting(std::string_view rest, std::string* error) {
  // Only the prefix has been matched so far, so "stdiox" arrives here with "x" left over and is
  // refused.
  if (!rest.empty()) {
    *error = "unknown wiring";
    return nullptr;
  }
  return OpenStdioLine(error);
}

std::unique_ptr<LineBackend> OpenTelnetSetting(std::string_view rest, std::string* error) {
  int fd = -1;
  if (!ParseFd(rest, &fd)) {
    *error = "bad descriptor number";
    return nullptr;
  }
  return OpenTelnetLine(fd, error);
}

// The wiring kinds by prefix; anything else is a device path.
struct WiringKind {
  std::string_view prefix;
  std::unique_ptr<LineBackend> (*open)(std::string_view rest, std::string* error);
  LineSettingKind kind;
};
constexpr WiringKind kWiringKinds[] = {
    {"fd:", OpenFdSetting, LineSettingKind::kFd},
    {"stdio", OpenStdioSetting, LineSettingKind::kStdio},
    {"telnet:", OpenTelnetSetting, LineSettingKind::kTelnet},
};

// The first matching prefix wins, so a new entry must not begin with the prefix of an earlier one.
// A setting shorter than a prefix simply compares unequal, because substr stops at its end.
const WiringKind* KindOfSetting(std::string_view setting) {
  for (const WiringKind& kind : kWiringKinds)
    if (setting.substr(0, kind.prefix.size()) == kind.prefix) return &kind;
  return nullptr;
}

DescriptorKind KindOfDescriptor(int fd) {
  // F_GETFD fails on a number that is not open, which keeps that case apart from a descriptor that
  // fstat cannot describe.
  if (fcntl(fd, F_GETFD) == -1) return DescriptorKind::kClosed;
  struct stat st;
  if (fstat(fd, &st) != 0) return DescriptorKind::kOther;
  if (S_ISSOCK(st.st_mode)) return DescriptorKind::kSocket;
  if (S_ISCHR(st.st_mode))
    return isatty(fd) ? DescriptorKind::kTerminal : DescriptorKind::kCharDevice;
  if (S_ISFIFO(st.st_mode)) return DescriptorKind::kPipe;
  if (S_ISREG(st.st_mode)) return DescriptorKind::kFile;
  if (S_ISDIR(st.st_mode)) return DescriptorKind::kDirectory;
  return DescriptorKind::kOther;
}

DeviceState StateOfDevice(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link to a device counts as the device. Any failure counts as
  // missing, including a directory on the way that may not be searched.
  if (stat(path.c_str(), &st) != 0) return DeviceState::kMissing;
  if (!S_ISCHR(st.st_mode)) return DeviceState::kNotCharDevice;
  if (access(path.c_str(), R_OK | W_OK) != 0) return DeviceState::kNoAccess;
  return DeviceState::kUsable;
}

}  // namespace

std::unique_ptr<LineBackend> OpenLineBackend(const std::string& setting, std::string* error) {
  std::string ignored;
  if (error == nullptr) error = &ignored;
  if (const WiringKind* kind = KindOfSetting(setting))
    return kind->open(std::string_view(setting).substr(kind->prefix.size()), error);
  if (setting.empty() || setting[0] != '/') {
    *error = "not a device path";
    return nullptr;
  }
  return OpenTtyLine(setting, error);
}

// Tests the setting in the same order as OpenLineBackend. "fd:7" gives kFd, Fd 7 and what
// descriptor 7 is; "fd:" or "fd:x" gives kBadDescriptor with Fd still -1.
LineSettingDescription DescribeLineSetting(const std::string& setting) {
  LineSettingDescription d;
  if (const WiringKind* kind = KindOfSetting(setting)) {
    const std::string_view rest = std::string_view(setting).substr(kind->prefix.size());
    if (kind->kind == LineSettingKind::kStdio) {
      d.Kind = rest.empty() ? LineSettingKind::kStdio : LineSettingKind::kUnknown;
    } else if (!ParseFd(rest, &d.Fd)) {
      d.Kind = LineSettingKind::kBadDescriptor;
    } else {
      d.Kind = kind->kind;
      d.Descriptor = KindOfDescriptor(d.Fd);
    }
    return d;
  }
  if (setting.empty() || setting[0] != '/') return d;
  d.Kind = LineSettingKind::kDevicePath;
  d.Device = StateOfDevice(setting);
  return d;
}

const char* DescriptorKindText(DescriptorKind kind) {
  switch (kind) {
    case DescriptorKind::kClosed: return "not open";
    case DescriptorKind::kSocket: return "a socket";
    case DescriptorKind::kTerminal: return "a terminal";
    case DescriptorKind::kCharDevice: return "a character device that is not a terminal";
    case DescriptorKind::kPipe: return "a pipe";
    case DescriptorKind::kFile: return "a regular file";
    case DescriptorKind::kDirectory: return "a directory";
    case DescriptorKind::kOther: break;
  }
  // Reached for kOther and for a value outside the enumeration, so the result is never null.
  return "neither a socket, a terminal nor a pipe";
}

Uart8250* WireSerialPort(int com, std::unique_ptr<LineBackend> backend) {
  if (!ValidCom(com) || backend == nullptr) return nullptr;
  const ComWiring& w = kComWirings[com - 1];
  // Taken before the move below, which leaves `backend` empty.
  LineBackend* raw = backend.get();
  auto& slot = Wiring().lines[com - 1];
  // The old line has to leave the bus and the wait before the new one attaches at the same ports;
  // assignment alone would construct the new line first.
  slot.reset();
  slot = std::make_unique<SerialLine>(std::move(backend), raw, w.base, w.irq);
  Wiring().errors[com - 1].clear();
  return &slot->Uart();
}

Uart8250* WireSerialPort(int com, LineBackend* backend) {
  if (!ValidCom(com)) return nullptr;
  const ComWiring& w = kComWirings[com - 1];
  return WireSerialPortAt(com, backend, w.base, w.irq);
}

Uart8250* WireSerialPortAt(int com, LineBackend* backend, uint16_t base, int irq) {
  if (!ValidCom(com) || backend == nullptr) return nullptr;
  auto& slot = Wiring().lines[com - 1];
  slot.reset();
  // The null first argument marks the backend as borrowed: it must outlive this wiring, and
  // dropping the wiring does not destroy it.
  slot = std::make_unique<SerialLine>(nullptr, backend, base, irq);
  return &slot->Uart();
}

void PlaceSerialPort(int com, uint16_t base, uint8_t vector) {
  if (!ValidCom(com) || !Wiring().lines[com - 1]) return;
  // Stays -1 for a vector outside both controllers' ranges, which Place takes as no change. Vector
  // 0Ch gives 0Ch - 08h = IRQ 4; 73h gives 8 + 73h - 70h = IRQ 11.
  int irq = -1;
  if (vector >= kPicMasterVectorBase && vector < kPicMasterVectorBase + 8)
    irq = vector - kPicMasterVectorBase;
  else if (vector >= kPicSlaveVectorBase && vector < kPicSlaveVectorBase + 8)
    irq = 8 + vector - kPicSlaveVectorBase;
  Wiring().lines[com - 1]->Place(base, irq);
}

void WireSerialPortsFromEnvironment() {
  WiringState& w = Wiring();
  if (w.environmentDone) return;
  w.environmentDone = true;
  const CallerCharset charset = CallerCharsetFromEnvironment();
  for (int com = 1; com <= kComLineCount; ++com) {
    if (w.lines[com - 1]) continue;  // wired already (tests)
    std::string name = "LANTHORN_COM" + std::to_string(com);
    const char* value = std::getenv(name.c_str());
    // A variable set to nothing is not skipped: it goes on to OpenLineBackend and is recorded as
    // an error.
    if (value == nullptr) continue;
    std::string error;
    std::unique_ptr<LineBackend> backend = OpenLineBackend(value, &error);
    if (backend == nullptr) {
      // Kept for SerialWiringError in a form such as "LANTHORN_COM2=foo: not a device path". The
      // loop goes on, so one bad setting does not cost the other ports their wiring.
      w.errors[com - 1] = name + "=" + value + ": " + error;
      continue;
    }
    WireSerialPort(com, WithCallerCharset(std::move(backend), charset));
  }
  // Added even when no variable was set. FinishSerialLines walks the table at exit, so ports wired
  // by other means, before or after this pass, are finished as well.
  AddExitProc(FinishSerialLines);
}

std::string SerialWiringError(int com) {
  return ValidCom(com) ? Wiring().errors[com - 1] : std::string();
}

// The pointer is good until the port is wired again or unwired; PlaceSerialPort does not disturb
// it.
Uart8250* SerialPortUart(int com) {
  if (!ValidCom(com) || !Wiring().lines[com - 1]) return nullptr;
  return &Wiring().lines[com - 1]->Uart();
}

LineBackend* SerialPortBackend(int com) {
  if (!ValidCom(com) || !Wiring().lines[com - 1]) return nullptr;
  return &Wiring().lines[com - 1]->Backend();
}

// With no events passed, an FdLine sends queued output and refreshes its modem lines but does not
// read; input is read when the wait reports it.
void ServiceSerialLines() {
  for (auto& line : Wiring().lines)
    if (line) line->Service(0, 0);
}

// The lines stay in the table afterwards. A finished FdLine ignores further Service and Finish
// calls, so a second pass does nothing to it.
void FinishSerialLines() {
  for (auto& line : Wiring().lines)
    if (line) line->Backend().Finish();
}

void UnwireSerialPortsForTest() {
  WiringState& w = Wiring();
  for (auto& line : w.lines) line.reset();
  for (auto& e : w.errors) e.clear();
  w.environmentDone = false;
}

}  // namespace platform
