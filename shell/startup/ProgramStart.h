#pragma once
// The application's start once the process is prepared: sockets, then the main dialog run modally
// until it closes. The main dialog's modal loop is the program's only top-level loop.
//
// UI thread.
#include "shell/hall/CCorvaneDlg.h"

#include <functional>

struct ProgramStartOptions {
    // Prepares the process for sockets: a write to a closed peer becomes an error, not SIGPIPE.
    // False when that fails.
    std::function<bool()> initSockets;
    MainDialogOptions mainDialog;
};

// Ignores SIGPIPE for the whole process; false when the signal's disposition cannot be set.
bool IgnoreBrokenPipes();

// Runs the start-up: on a socket failure shows string 103 in a message box and returns 1 without
// making any window; otherwise runs the main dialog and returns 0 when it has closed.
int RunApplication(ProgramStartOptions options);
