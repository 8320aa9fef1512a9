// What the mount of a shared directory does to cross-machine locking and
// coherence: the options that break them, each named with what to use
// instead.
#pragma once
#include <string>
#include <vector>

#include "platform/dos/mounts.h"

namespace check {

// One warning per harmful option of `mount`; `translators` are the names in
// a GlusterFS client's active graph (ignored for other file systems).
std::vector<std::string> MountWarnings(const platform::Mount& mount,
                                       const std::vector<std::string>& translators);

}  // namespace check
