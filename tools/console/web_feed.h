// What the wall's page is sent: each door's newest screen as one
// Server-Sent Event, and for every browser where it stands. A browser that
// lags gets no queue of old screens: once it has taken the event it is in
// the middle of, it gets each node's newest screen (those in between are
// skipped), and a node's end.
//
//   event: screen
//   data: {"node":1,"caller":"...","left":60,"cursor":[col,row],
//          "rows":[25 strings of 80 glyphs],"attrs":[25 strings of 160 hex digits]}
//
//   event: gone
//   data: {"node":1}
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "platform/console/console_protocol.h"
#include "platform/screen/text_screen.h"

namespace console_tool {

// A running door as the wall has it. `version` is new for every screen,
// across all nodes (a node that ends and starts again is new too).
struct WallNode {
  uint64_t version = 0;
  std::string event;
};
using WallNodes = std::map<int, WallNode>;

// The screen event: code page 437 as UTF-8 glyphs, attributes as hex.
std::string ScreenEvent(int node, const platform::NodeConsoleInfo& info,
                        const platform::TextScreen& screen);
std::string GoneEvent(int node);
// A comment line: keeps the stream alive and finds browsers that went.
constexpr const char* kHeartbeatEvent = ": still here\n\n";
// The stream's first words: how long a browser waits before it reconnects.
constexpr const char* kStreamStart = "retry: 2000\n\n";

class BrowserFeed {
 public:
  // Copies up to `max` bytes of what this browser has not had into `out`;
  // 0 when it has everything.
  size_t Fill(const WallNodes& nodes, char* out, size_t max);
  // The next Fill starts a heartbeat (after the event in progress).
  void WantHeartbeat() { heartbeat_ = true; }
  // True while a Fill would give something.
  bool HasNews(const WallNodes& nodes) const;

 private:
  bool Next(const WallNodes& nodes, std::string* event);

  std::string pending_ = kStreamStart;
  size_t offset_ = 0;
  std::map<int, uint64_t> sent_;  // node -> version of the screen sent
  int lastNode_ = -1;             // where the turn stopped
  bool heartbeat_ = false;
};

}  // namespace console_tool
