// A mount namespace of the calling thread's own, for tests that mount over the system's files:
// the threads and programs the thread starts afterwards share it, and nothing else sees it.
#pragma once

#include <sched.h>
#include <sys/mount.h>

namespace testing_support {

// Moves the calling thread into a mount namespace of its own; false (errno set) where this
// process may not, which needs root's rights.
inline bool EnterPrivateMountNamespace() {
  // The new namespace must not pass its mounts on to the one it came from.
  return ::unshare(CLONE_NEWNS) == 0 &&
         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

}  // namespace testing_support
