#pragma once
// The stand-in for a named mutex that tells a second start of the program from the first: an
// advisory lock (flock) on a file of that name in the program folder. The lock belongs to the
// process for the rest of its life; the kernel drops it when the process ends, however it ends.
#include <string>

namespace platform {

enum class InstanceLock {
    Created,      // this process now holds the lock
    AlreadyHeld,  // another process (or an earlier call of this one) holds it
    Unavailable,  // the lock file cannot be opened or locked; nothing is known of other instances
};

// Takes the lock `name` (a plain file name) in the program folder, without waiting. The descriptor
// is close-on-exec and never closed, so programs we start never carry the lock on after we end.
InstanceLock TakeInstanceLock(const std::string& name);

} // namespace platform
