/*
 * Keeps a table of open connections with a tally per address, and names those that must close;
 * closing them is left to the caller. Admit enters the newcomer first and evicts afterwards,
 * Expired sweeps by deadline, and Vouch and Answered move an entry out of and back into reach of
 * both. Removals go through Forget, which keeps table and tally in step. An id must be new when
 * admitted, or its address is counted twice.
 */
#include "tools/console/web_admission.h"

#include <netinet/in.h>

namespace console_tool {

std::vector<uint64_t> Admission::Admit(uint64_t id, const std::string& address, uint64_t nowMs) {
  connections_[id] = {address, nowMs + limits_.requestDeadlineMs, nextOrder_++, false};
  ++perAddress_[address];
  std::vector<uint64_t> close;
  // The newcomer is already listed, unvouched and with the highest order, so it is chosen only
  // when nothing else can go; false then ends Admit.
  auto makeRoom = [&](const std::string* from) {
    uint64_t victim = 0;
    if (!Oldest(from, &victim)) victim = id;  // the others are all vouched for
    Forget(victim);
    close.push_back(victim);
    return victim != id;
  };
  // The address limit goes first because its evictions also shrink the total. With limits of 4 and
  // 3, a newcomer from A joining A, A, A, B costs one of A's and B stays.
  while (perAddress_[address] > limits_.maxPerAddress)
    if (!makeRoom(&address)) return close;
  while (connections_.size() > limits_.maxConnections)
    if (!makeRoom(nullptr)) return close;
  return close;
}

bool Admission::Oldest(const std::string* address, uint64_t* id) const {
  bool found = false;
  uint64_t order = UINT64_MAX;
  for (const auto& [key, e] : connections_) {
    if (e.vouched || (address != nullptr && e.address != *address) || e.order >= order) continue;
    order = e.order;
    *id = key;
    found = true;
  }
  return found;
}

void Admission::Vouch(uint64_t id) {
  auto it = connections_.find(id);
  if (it != connections_.end()) it->second.vouched = true;
}

void Admission::Answered(uint64_t id, uint64_t nowMs) {
  auto it = connections_.find(id);
  if (it == connections_.end()) return;
  // The order is kept, so a long-lived keep-alive is among the first to make room.
  it->second.vouched = false;
  it->second.deadline = nowMs + limits_.requestDeadlineMs;
}

void Admission::Closed(uint64_t id) { Forget(id); }

void Admission::Forget(uint64_t id) {
  auto it = connections_.find(id);
  if (it == connections_.end()) return;
  auto count = perAddress_.find(it->second.address);
  // Erasing at zero keeps the tally from growing with every address ever seen. It must precede the
  // erase below, which destroys the entry.
  if (--count->second == 0) perAddress_.erase(count);
  connections_.erase(it);
}

std::vector<uint64_t> Admission::Expired(uint64_t nowMs) {
  std::vector<uint64_t> late;
  for (const auto& [id, e] : connections_)
    if (!e.vouched && e.deadline <= nowMs) late.push_back(id);
  // Forgetting inside the loop above would invalidate its iterator.
  for (uint64_t id : late) Forget(id);
  return late;
}

uint64_t Admission::NextDeadline() const {
  uint64_t next = UINT64_MAX;
  for (const auto& [id, e] : connections_)
    if (!e.vouched && e.deadline < next) next = e.deadline;
  return next;
}

std::string AddressKey(const sockaddr* address) {
  if (address == nullptr) return "";
  if (address->sa_family == AF_INET) {
    auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    return std::string(reinterpret_cast<const char*>(&v4->sin_addr), 4);
  }
  if (address->sa_family != AF_INET6) return "";
  const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
  const char* bytes = reinterpret_cast<const char*>(a.s6_addr);
  if (IN6_IS_ADDR_V4MAPPED(&a)) return std::string(bytes + 12, 4);
  // Eleven bytes in all, so it can't equal a 4-byte IPv4 key.
  return std::string(bytes, 8) + "/64";
}

}  // namespace console_tool
