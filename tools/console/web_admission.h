// Who may hold one of the wall's HTTP connections, apart from the server.
//
// A connection is vouched for while its request carries the token (from its
// whole headers until its answer is done). Any other connection (a request
// not yet whole, one refused, a keep-alive waiting for its next request)
// must have its request whole within a deadline of its connection or of its
// last answer, however slowly bytes keep coming. When the wall, or one
// client address, is full, the oldest such connection makes room for a
// newcomer. So clients that trickle headers hold a slot for seconds, and the
// token holder, whose request is whole at once, is served beside them even
// from the same loopback address.
#pragma once
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace console_tool {

struct AdmissionLimits {
  size_t maxConnections = 64;
  size_t maxPerAddress = 24;  // above the wall's browsers, so one address can hold them all
  uint64_t requestDeadlineMs = 5000;
};

class Admission {
 public:
  explicit Admission(AdmissionLimits limits) : limits_(limits) {}

  // A new connection from `address` (AddressKey); the connections to close
  // now to keep within the limits (`id` itself when nothing else may go).
  // Those returned are forgotten at once.
  std::vector<uint64_t> Admit(uint64_t id, const std::string& address, uint64_t nowMs);
  // Its request carried the token.
  void Vouch(uint64_t id);
  // Its request is answered: its next one has the deadline again.
  void Answered(uint64_t id, uint64_t nowMs);
  void Closed(uint64_t id);
  // Connections past their deadline, forgotten at once.
  std::vector<uint64_t> Expired(uint64_t nowMs);
  // The earliest deadline; UINT64_MAX when none.
  uint64_t NextDeadline() const;
  size_t Size() const { return connections_.size(); }

 private:
  struct Entry {
    std::string address;
    uint64_t deadline = 0;
    uint64_t order = 0;  // oldest first
    bool vouched = false;
  };
  // The oldest unvouched connection, of `address` only unless it is null.
  bool Oldest(const std::string* address, uint64_t* id) const;

  AdmissionLimits limits_;
  std::map<uint64_t, Entry> connections_;
  std::map<std::string, size_t> perAddress_;
  uint64_t nextOrder_ = 0;

  void Forget(uint64_t id);
};

// A client address as the per-address limit counts it: IPv4 (also when
// mapped into IPv6) by its 4 bytes, IPv6 by its /64, which one host holds.
std::string AddressKey(const sockaddr* address);

}  // namespace console_tool
