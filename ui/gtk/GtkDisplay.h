#pragma once
// The GTK 3 display of the window kit. Only this folder includes GTK headers.
//
// Each top-level or pop-up window becomes a GtkWindow holding a GtkFixed: a drawing area shows the
// window's back buffer, and native widgets (the web view, video) hosted at a child window's
// rectangle lie above it. Input on the drawing area goes to the kit; moves and sizes made by the
// window manager come back as WM_MOVE/WM_SIZE. Message boxes, file dialogs and pop-up menus are
// GTK dialogs; the tray icon is a status icon. Every top-level X window carries WM_CLASS "melno".
#include "platform/WinTypes.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

namespace melno::ui::gtk {

// Main thread, before any window: opens the display (DISPLAY) and installs the GTK display, dialog
// provider and tray backend. False when no display can be opened (the kit stays headless).
bool Initialize(int* argc, char*** argv);

// UI thread. Places `widget` over `child`'s rectangle in its top-level window and keeps it there
// as the child moves, sizes, shows and hides. The host holds a reference to the widget until
// UnhostNativeWidget or the child's destruction. False when `child` is not a child window.
bool HostNativeWidget(HWND child, GtkWidget* widget);
void UnhostNativeWidget(HWND child);
GtkWidget* HostedWidget(HWND child);

// The GtkWindow showing a top-level kit window, or null.
GtkWindow* WindowFor(HWND top);

} // namespace melno::ui::gtk
