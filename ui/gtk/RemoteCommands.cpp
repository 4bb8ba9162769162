#include "ui/gtk/RemoteCommands.h"

#include "ui/core/Kit.h"
#include "ui/x11/X11Windows.h"

#include <gtk/gtk.h>
// X11 last: its macros (None, Bool, Status) would break the headers above.
#include <gdk/gdkx.h>

namespace melno::ui::gtk {

namespace {

GdkFilterReturn OnClientMessage(GdkXEvent* native, GdkEvent*, gpointer data)
{
    const auto* event = static_cast<const XEvent*>(native);
    if (event->type != ClientMessage)
        return GDK_FILTER_CONTINUE;
    const XClientMessageEvent& message = event->xclient;
    GdkDisplay* display = gdk_x11_lookup_xdisplay(message.display);
    if (!display || message.message_type != gdk_x11_get_xatom_by_name_for_display(display, x11::kCommandMessage))
        return GDK_FILTER_CONTINUE;
    if (message.format == 32 && message.data.l[0] == x11::kShowMainWindowCommand) {
        // The handle is generation-checked: a window destroyed meanwhile takes nothing.
        if (HWND child = GetTopWindow(static_cast<HWND>(data)))
            PostMessage(child, WM_COMMAND, static_cast<WPARAM>(x11::kShowMainWindowCommand), 0);
    }
    return GDK_FILTER_REMOVE;
}

} // namespace

void AcceptRemoteCommands(GtkWidget* window, HWND top)
{
    GdkWindow* native = gtk_widget_get_window(window);
    if (native && GDK_IS_X11_WINDOW(native))
        gdk_window_add_filter(native, OnClientMessage, top);
}

} // namespace melno::ui::gtk
