#pragma once

namespace TestSupport {

// From here on, on the calling thread alone, pidfd_open fails as it does for a process out of descriptors
// (EMFILE); every other call goes on. A seccomp filter of the kernel's, which lasts as long as the thread.
bool denyPidfdsOnThisThread();

} // namespace TestSupport
