/*
 * Turns door screens into Server-Sent Events and gives each browser the bytes it still lacks. A
 * BrowserFeed remembers the version last sent for each node, and Next compares these with the
 * wall's current nodes to choose one event. Fill copies that event into pending_, so it can be
 * finished even if the node is redrawn or ends meanwhile, and asks Next again only when pending_
 * is used up. HasNews answers without changing the feed, so its conditions must match those of
 * Next and Fill.
 */
#include "tools/console/web_feed.h"

#include <algorithm>
#include <cstring>

#include "platform/dos/cp437.h"

namespace console_tool {
namespace {

void AppendJsonString(std::string* out, const std::string& utf8) {
  *out += '"';
  for (char c : utf8) {
    // Where char is signed, the bytes of a multibyte glyph are negative and would pass for control
    // characters below.
    auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      *out += '\\';
      *out += c;
    } else if (b < 0x20) {
      static constexpr char kHex[] = "0123456789abcdef";
      *out += "\\u00";
      *out += kHex[b >> 4];
      *out += kHex[b & 15];
    } else {
      *out += c;
    }
  }
  *out += '"';
}

std::string Glyphs(const std::string& cp437) {
  std::string utf8;
  for (char c : cp437) utf8 += platform::Cp437Utf8(static_cast<uint8_t>(c));
  return utf8;
}

}  // namespace

std::string ScreenEvent(int node, const platform::NodeConsoleInfo& info,
                        const platform::TextScreen& screen) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string e = "event: screen\ndata: {\"node\":" + std::to_string(node) + ",\"caller\":";
  AppendJsonString(&e, Glyphs(info.callerName));
  e += ",\"left\":" + std::to_string(info.minutesLeft);
  int column = screen.CursorColumn(), row = screen.CursorRow();
  // Cells count from 1, so 0,0 tells the page that the cursor is off the screen.
  if (!platform::TextScreen::OnScreen(row, column)) column = row = 0;
  e += ",\"cursor\":[" + std::to_string(column) + "," + std::to_string(row) + "],\"rows\":[";
  for (int r = 1; r <= platform::kScreenRows; ++r) {
    std::string glyphs;
    for (int c = 1; c <= platform::kScreenColumns; ++c) glyphs += platform::Cp437Utf8(screen.CharAt(r, c));
    if (r > 1) e += ',';
    AppendJsonString(&e, glyphs);
  }
  e += "],\"attrs\":[";
  for (int r = 1; r <= platform::kScreenRows; ++r) {
    if (r > 1) e += ',';
    e += '"';
    for (int c = 1; c <= platform::kScreenColumns; ++c) {
      uint8_t a = screen.AttrAt(r, c);
      // High half first: attribute 0x8F is written as 8f.
      e += kHex[a >> 4];
      e += kHex[a & 15];
    }
    e += '"';
  }
  e += "]}\n\n";
  return e;
}

std::string GoneEvent(int node) {
  return "event: gone\ndata: {\"node\":" + std::to_string(node) + "}\n\n";
}

bool BrowserFeed::Next(const WallNodes& nodes, std::string* event) {
  for (auto it = sent_.begin(); it != sent_.end(); ++it) {
    if (nodes.count(it->first) == 0) {
      *event = GoneEvent(it->first);
      // Dropping the node here means its end is sent once, and the same number later counts as
      // unsent. The return comes before the erased iterator could be used again.
      sent_.erase(it);
      return true;
    }
  }
  // Turns in node order, from the one after the last served, so a busy
  // node never starves a quiet one.
  auto after = nodes.upper_bound(lastNode_);
  // Looks at each node at most once, wrapping at the end: with nodes 1, 2, 3 and 2 served last,
  // the order is 3, 1, 2. The last node served may be gone by now; upper_bound doesn't need it.
  for (size_t i = 0; i < nodes.size(); ++i, ++after) {
    if (after == nodes.end()) after = nodes.begin();
    auto seen = sent_.find(after->first);
    if (seen != sent_.end() && seen->second == after->second.version) continue;
    *event = after->second.event;
    // Recorded when the event is chosen, not when its bytes are out; a redraw in between has
    // another version and is sent afterwards.
    sent_[after->first] = after->second.version;
    lastNode_ = after->first;
    return true;
  }
  return false;
}

bool BrowserFeed::HasNews(const WallNodes& nodes) const {
  if (offset_ < pending_.size() || heartbeat_) return true;
  for (const auto& [node, version] : sent_)
    if (nodes.count(node) == 0) return true;
  for (const auto& [node, n] : nodes) {
    auto seen = sent_.find(node);
    if (seen == sent_.end() || seen->second != n.version) return true;
  }
  return false;
}

size_t BrowserFeed::Fill(const WallNodes& nodes, char* out, size_t max) {
  size_t done = 0;
  while (done < max) {
    // A new event starts only at this boundary, so two never mix. The first time round, pending_
    // still holds the stream's start.
    if (offset_ == pending_.size()) {
      pending_.clear();
      offset_ = 0;
      if (heartbeat_) {
        pending_ = kHeartbeatEvent;
        heartbeat_ = false;
      } else if (!Next(nodes, &pending_)) {
        break;
      }
    }
    // A 300-byte event with room for 200 goes out as 200 bytes now and 100 at the next call, which
    // then fills its remaining room from further events.
    size_t n = std::min(max - done, pending_.size() - offset_);
    std::memcpy(out + done, pending_.data() + offset_, n);
    offset_ += n;
    done += n;
  }
  return done;
}

}  // namespace console_tool
