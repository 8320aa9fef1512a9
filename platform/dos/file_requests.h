// What this process asks of the file system for DOS files, by kind: on a
// network mount each is a request to the file server. A count is one
// increment; tests and benchmarks read the counts to see what a call costs.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace platform {

enum class FileRequest : uint8_t {
  kLookup,       // a name looked up (stat, lstat)
  kListing,      // a directory read
  kOpen,
  kAttributes,   // an open file's attributes (fstat)
  kRead,
  kWrite,        // also a change of length
  kLockTake,
  kLockRelease,
  kLockQuery,
  kClose,
  kChange,       // delete, mode change, write-through
  kCount,
};

using FileRequestCounts = std::array<uint64_t, static_cast<size_t>(FileRequest::kCount)>;

inline FileRequestCounts& FileRequests() {
  static FileRequestCounts counts{};
  return counts;
}

inline void CountFileRequest(FileRequest kind) { ++FileRequests()[static_cast<size_t>(kind)]; }

inline uint64_t FileRequestCount(FileRequest kind) {
  return FileRequests()[static_cast<size_t>(kind)];
}

inline void ResetFileRequests() { FileRequests() = FileRequestCounts{}; }

}  // namespace platform
