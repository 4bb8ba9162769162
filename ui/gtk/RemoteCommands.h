#pragma once
// Commands that another start of the program sends to our top-level windows over X (see
// melno::ui::x11::kCommandMessage).
#include "platform/WinTypes.h"

typedef struct _GtkWidget GtkWidget;

namespace melno::ui::gtk {

// UI thread, once `window` (the GtkWindow showing `top`) is realized: a client message asking for
// the show-main-window command becomes WM_COMMAND with that command, posted to `top`'s topmost child.
// Every other command is dropped: no other command is taken from another process.
void AcceptRemoteCommands(GtkWidget* window, HWND top);

} // namespace melno::ui::gtk
