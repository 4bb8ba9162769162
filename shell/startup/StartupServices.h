#pragma once
// What the hall does for the process as a whole while it starts: the single-instance check and the
// start of the outside updater.
#include <string>

namespace melno::shell {

// The lock whose holder is the running instance of a program folder.
inline constexpr const char* kInstanceLockName = "MelnoMainPC";
// The outside updater, a program in the program folder.
inline constexpr const char* kUpdaterName = "Update";

// True when this process must not go on because another instance runs in this program folder.
// The instance lock (held from here on for the process's life when this process gets it) held by
// another process decides at once, with no window search. Otherwise the running instance is looked
// for among the display's top-level windows, hidden ones too: ours (WM_CLASS "Melno"), titled
// `title` (UTF-8) and marked with this program folder. When one exists its topmost child is sent
// the show-main-window command and the answer is true; when none exists (or no display can be
// opened) it is false. UI thread, at start-up.
bool CheckSingleInstance(const std::string& title);

// Starts the updater when it is a regular executable file in the program folder: no shell, no
// arguments, nothing of ours inherited but the standard descriptors, in a session of its own and
// detached, so that it outlives us and leaves no zombie while we run. False when it was not
// started; callers ignore it.
bool StartUpdater();

} // namespace melno::shell
