/*
 * The single-instance check tries the lock first and falls back to an X11 window search that also
 * wakes the running instance. The updater start checks the file before it spawns and detaches the
 * updater.
 */
#include "shell/startup/StartupServices.h"

#include "platform/InstanceLock.h"
#include "platform/Process.h"
#include "platform/ProgramFolder.h"
#include "ui/x11/X11Windows.h"

#include <sys/stat.h>
#include <unistd.h>

namespace melno::shell {

bool CheckSingleInstance(const std::string& title)
{
    // A lock file that cannot be opened tells nothing: the window search decides then.
    if (platform::TakeInstanceLock(kInstanceLockName) == platform::InstanceLock::AlreadyHeld)
        return true;
    auto connection = ui::x11::Connection::Open();
    if (!connection)
        return false;
    const ui::x11::WindowId running = connection->FindTopLevel({"Melno", title, platform::GetProgramFolder()});
    if (running == 0)
        return false;
    // The command goes in the first of five client-message data words, and the other four are
    // zero.
    connection->SendClientMessage(running, ui::x11::kCommandMessage, {ui::x11::kShowMainWindowCommand, 0, 0, 0, 0});
    return true;
}

bool StartUpdater()
{
    const std::string path = platform::GetProgramFolder() + kUpdaterName;
    struct stat status {};
    // All three tests must pass: the path exists, is a regular file and is executable by this
    // process.
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || ::access(path.c_str(), X_OK) != 0)
        return false;
    platform::Process updater;
    if (!updater.Start(path, {}, platform::ProcessOptions {true}))
        return false;
    updater.Detach();
    return true;
}

} // namespace melno::shell
