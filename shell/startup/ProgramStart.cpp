/*
 * RunApplication prepares sockets, through the caller's hook or else IgnoreBrokenPipes, and only
 * after that builds the main dialog and runs it modally until it closes.
 */
#include "shell/startup/ProgramStart.h"

#include "resources/ResourceIds.h"
#include "runtime/Log.h"
#include "ui/core/Kit.h"

#include <csignal>

bool IgnoreBrokenPipes()
{
    struct sigaction action {};
    // With SIG_IGN, a write to a closed socket fails with EPIPE instead of ending the process.
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGPIPE, &action, nullptr) == 0;
}

int RunApplication(ProgramStartOptions options)
{
    const bool socketsReady = options.initSockets ? options.initSockets() : IgnoreBrokenPipes();
    if (!socketsReady) {
        LOG_ERROR("App", "the sockets could not be prepared");
        MessageBox(nullptr, melno::ui::LoadStringResource(melno::resources::IDS_SOCKETS_INIT_FAILED).value_or(L""), L"",
                   MB_OK);
        return 1;
    }
    CCorvaneDlg dialog(std::move(options.mainDialog));
    dialog.DoModal();
    return 0;
}
