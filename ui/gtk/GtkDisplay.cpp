#include "ui/gtk/GtkDisplay.h"

#include "platform/ProgramFolder.h"
#include "ui/core/Clipboard.h"
#include "ui/core/Kit.h"
#include "ui/core/Services.h"
#include "ui/gtk/RemoteCommands.h"

#include <algorithm>
#include <functional>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <map>

namespace melno::ui::gtk {

namespace {

struct TopWindow {
    HWND hwnd = nullptr;
    GtkWidget* window = nullptr;
    GtkWidget* fixed = nullptr;
    GtkWidget* area = nullptr;
    bool shown = false;
    HICON icon = nullptr; // the icon shown (WM_SETICON)
    // A size the kit asked for, and the size before: until the server has answered, a configure
    // event still carrying the old size is stale and must not undo the request.
    bool resizePending = false;
    CSize sizeBefore;
};

struct Hosted {
    HWND child = nullptr;
    HWND top = nullptr;
    GtkWidget* widget = nullptr;
};

UINT KeyToVirtualKey(guint keyval)
{
    if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z)
        return 'A' + (keyval - GDK_KEY_a);
    if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z)
        return 'A' + (keyval - GDK_KEY_A);
    if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9)
        return '0' + (keyval - GDK_KEY_0);
    switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter: return VK_RETURN;
    case GDK_KEY_Escape: return VK_ESCAPE;
    case GDK_KEY_space: return VK_SPACE;
    case GDK_KEY_Tab: return VK_TAB;
    case GDK_KEY_Left: return 0x25;
    case GDK_KEY_Up: return 0x26;
    case GDK_KEY_Right: return 0x27;
    case GDK_KEY_Down: return 0x28;
    case GDK_KEY_BackSpace: return 0x08;
    case GDK_KEY_Delete: return 0x2E;
    case GDK_KEY_Home: return VK_HOME;
    case GDK_KEY_End: return VK_END;
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R: return VK_SHIFT;
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R: return VK_CONTROL;
    default: return 0;
    }
}

UINT Modifiers(guint state)
{
    return ((state & GDK_SHIFT_MASK) ? MK_SHIFT : 0) | ((state & GDK_CONTROL_MASK) ? MK_CONTROL : 0);
}

class Display : public IDisplay {
public:
    void TopLevelCreated(HWND top) override;
    void TopLevelDestroyed(HWND top) override;
    void TopLevelChanged(HWND top) override;
    void ChildChanged(HWND child) override;
    void FramePainted(HWND top, const CRect& dirty) override;
    bool BeginMoveDrag(HWND top, CPoint screenPoint) override;
    void SystemCommand(HWND top, WPARAM command) override;
    void TopLevelRaised(HWND top) override;
    HWND FrontTopLevel() override;
    void CursorChanged(HWND top, const char* name) override;

    // Stacking without a window manager: owned windows above their owner, topmost ones above all.
    void Restack();
    // The windows of the stack bottom to top as Restack puts them.
    std::vector<HWND> Order();
    // The window to the front of the stack with its owners: showing or raising an owned window (a
    // modal dialog) brings the windows it belongs to along, so it is never under another program
    // window that lies above its owner.
    void ToFront(HWND top);
    // The X shapes: a colour-keyed window's other pixels; no input at all for WS_EX_TRANSPARENT.
    void ApplyShapes(TopWindow& w);
    // A hosted widget's child moved to another top-level window (SetParent): moves the widget too.
    void Rehome(Hosted& hosted, HWND top);
    std::vector<HWND> m_stack; // bottom first
    // The message boxes and file dialogs asking now (GTK's own windows), innermost last: above
    // every window of the kit while they ask.
    std::vector<GtkWidget*> m_asking;
    std::vector<guint16> m_keysDown; // hardware key codes held, for the repeat bit
    // A top-level window the kit drags itself (no window manager to move it), until the left
    // button's release.
    HWND m_kitDrag = nullptr;

    TopWindow* Find(HWND top)
    {
        auto it = m_windows.find(top);
        return it == m_windows.end() ? nullptr : &it->second;
    }
    void PlaceHosted(Hosted& hosted);
    std::map<HWND, TopWindow> m_windows;
    std::map<HWND, Hosted> m_hosted;
};

Display* s_display = nullptr;

gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer data)
{
    auto hwnd = static_cast<HWND>(data);
    if (cairo_surface_t* buffer = Kit::BackBuffer(hwnd)) {
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, buffer, 0, 0);
        cairo_paint(cr);
    }
    return TRUE;
}

// The pointer in the top-level window's client coordinates. While the kit drags a window itself
// (the one pressed, or one that follows it), from the screen position and where the kit has put the
// window: an event still relative to where the window was before the server moved it would move it
// again.
CPoint EventPoint(HWND top, double x, double y, double xRoot, double yRoot)
{
    if (s_display && s_display->m_kitDrag) {
        CRect rect;
        GetWindowRect(top, &rect);
        return {static_cast<int>(xRoot) - rect.left, static_cast<int>(yRoot) - rect.top};
    }
    return {static_cast<int>(x), static_cast<int>(y)};
}

// Without a window manager (Xvfb, the nested X server of a two-person run) nothing gives the
// keyboard to a window a person presses: keys would stay with the window that last asked for them.
// The display gives it the pressed top-level window itself, as a click-to-focus window manager
// does (not while a modal dialog disables the window); keys then go to what the press focused there.
void TakeKeyboardOnPress(GtkWidget* top, HWND hwnd, guint32 time)
{
    GdkWindow* window = gtk_widget_get_window(top);
    if (!window || !GDK_IS_X11_WINDOW(window) || gtk_window_is_active(GTK_WINDOW(top)) || !IsWindowEnabled(hwnd))
        return;
    if (gdk_x11_screen_supports_net_wm_hint(gdk_window_get_screen(window), gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW")))
        return; // the window manager gives the keyboard on a click
    GdkDisplay* display = gdk_window_get_display(window);
    gdk_x11_display_error_trap_push(display);
    XSetInputFocus(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(window), RevertToParent, time);
    gdk_x11_display_error_trap_pop_ignored(display);
}

gboolean OnButton(GtkWidget* area, GdkEventButton* event, gpointer data)
{
    if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE)
        return TRUE; // the kit finds double clicks itself
    // A click on the kit's own windows takes the keyboard back from a hosted widget.
    if (event->type == GDK_BUTTON_PRESS)
        if (GtkWidget* top = gtk_widget_get_toplevel(area); GTK_IS_WINDOW(top)) {
            gtk_window_set_focus(GTK_WINDOW(top), nullptr);
            TakeKeyboardOnPress(top, static_cast<HWND>(data), event->time);
        }
    if (event->button != 1 && event->button != 3)
        return FALSE;
    MouseInput input;
    input.action = event->type == GDK_BUTTON_PRESS ? MouseAction::Press : MouseAction::Release;
    input.button = event->button == 1 ? MouseButton::Left : MouseButton::Right;
    input.point = EventPoint(static_cast<HWND>(data), event->x, event->y, event->x_root, event->y_root);
    input.modifiers = Modifiers(event->state);
    input.timeMs = event->time;
    if (input.action == MouseAction::Release && event->button == 1)
        s_display->m_kitDrag = nullptr;
    Kit::InjectMouse(static_cast<HWND>(data), input);
    return TRUE;
}

// The pointer at (x, y) of the top-level window, as a move.
void InjectMove(HWND top, double x, double y, double xRoot, double yRoot, guint state, guint32 time)
{
    MouseInput input;
    input.action = MouseAction::Move;
    input.point = EventPoint(top, x, y, xRoot, yRoot);
    input.modifiers = Modifiers(state);
    input.timeMs = time;
    Kit::InjectMouse(top, input);
}

gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer data)
{
    InjectMove(static_cast<HWND>(data), event->x, event->y, event->x_root, event->y_root, event->state, event->time);
    return TRUE;
}

gboolean OnScroll(GtkWidget*, GdkEventScroll* event, gpointer data)
{
    int delta = 0;
    if (event->direction == GDK_SCROLL_UP)
        delta = WHEEL_DELTA;
    else if (event->direction == GDK_SCROLL_DOWN)
        delta = -WHEEL_DELTA;
    else if (event->direction == GDK_SCROLL_SMOOTH)
        delta = static_cast<int>(-event->delta_y * WHEEL_DELTA);
    if (delta == 0)
        return TRUE;
    MouseInput input;
    input.action = MouseAction::Wheel;
    input.point = {static_cast<int>(event->x), static_cast<int>(event->y)};
    input.wheelDelta = delta;
    Kit::InjectMouse(static_cast<HWND>(data), input);
    return TRUE;
}

// The pointer's events that fall on the top-level window itself: the area's, which has no size
// yet. GTK lays a window out only once the server has answered its new size and the loop has time
// (the kit's posts and timers come first), so a window shown on a busy loop is mapped, and clicked,
// before its area exists; its own handlers take them then. The area's and hosted widgets' own
// events come here only when their handlers left them, and stay theirs.
template <typename Event, gboolean (*Handler)(GtkWidget*, Event*, gpointer)>
gboolean OnTopLevelPointer(GtkWidget* window, Event* event, gpointer data)
{
    if (event->window != gtk_widget_get_window(window))
        return FALSE;
    return Handler(window, event, data);
}

// The pointer coming into the window: moved onto it, or resting while the window was mapped under
// it or the window over it went away (reported as the end of a grab when a grab was still ending).
// X sends no motion for the last two, so the crossing is a move to the kit: its cursor is where the
// pointer is, and the window under it gets WM_MOUSEMOVE as it would had the pointer moved there.
gboolean OnEnter(GtkWidget*, GdkEventCrossing* event, gpointer data)
{
    if (event->mode == GDK_CROSSING_NORMAL || event->mode == GDK_CROSSING_UNGRAB)
        InjectMove(static_cast<HWND>(data), event->x, event->y, event->x_root, event->y_root, event->state, event->time);
    return FALSE;
}

gboolean OnLeave(GtkWidget*, GdkEventCrossing* event, gpointer data)
{
    if (event->mode != GDK_CROSSING_NORMAL)
        return FALSE;
    MouseInput input;
    input.action = MouseAction::Leave;
    input.point = {static_cast<int>(event->x), static_cast<int>(event->y)};
    Kit::InjectMouse(static_cast<HWND>(data), input);
    return FALSE;
}

gboolean OnKey(GtkWidget* window, GdkEventKey* event, gpointer data)
{
    // A hosted widget with the keyboard focus (the web view) gets its keys from GTK itself.
    if (gtk_window_get_focus(GTK_WINDOW(window)))
        return FALSE;
    auto hwnd = static_cast<HWND>(data);
    bool press = event->type == GDK_KEY_PRESS;
    // A press of a key already down is the key repeating while held.
    auto& held = s_display->m_keysDown;
    bool repeat = press && std::find(held.begin(), held.end(), event->hardware_keycode) != held.end();
    std::erase(held, event->hardware_keycode);
    if (press)
        held.push_back(event->hardware_keycode);
    UINT key = KeyToVirtualKey(event->keyval);
    if (key)
        Kit::InjectKey(hwnd, key, press, repeat);
    // A printable character typed without Ctrl or Alt is also a WM_CHAR.
    gunichar character = gdk_keyval_to_unicode(event->keyval);
    bool typed = press && character >= 0x20 && character != 0x7F && character <= 0xFFFF &&
                 !(event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK));
    if (typed && IsWindow(hwnd))
        Kit::InjectChar(hwnd, static_cast<wchar_t>(character));
    return key || typed;
}

gboolean OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data)
{
    GdkWindowState state = event->new_window_state;
    int sizeState = (state & GDK_WINDOW_STATE_ICONIFIED)   ? SIZE_MINIMIZED
                    : (state & GDK_WINDOW_STATE_MAXIMIZED) ? SIZE_MAXIMIZED
                                                           : SIZE_RESTORED;
    Kit::TopLevelShowStateChanged(static_cast<HWND>(data), sizeState);
    return FALSE;
}

gboolean OnFocus(GtkWidget*, GdkEventFocus* event, gpointer data)
{
    if (!event->in)
        s_display->m_keysDown.clear(); // releases made elsewhere are not seen
    Kit::TopLevelFocusChanged(static_cast<HWND>(data), event->in != 0);
    return FALSE;
}

gboolean OnConfigure(GtkWidget* widget, GdkEventConfigure* event, gpointer data)
{
    auto hwnd = static_cast<HWND>(data);
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
    if (TopWindow* w = s_display ? s_display->Find(hwnd) : nullptr) {
        if (w->resizePending && CSize(event->width, event->height) == w->sizeBefore)
            return FALSE;
        w->resizePending = false;
    }
    Kit::TopLevelConfigured(hwnd, CRect(x, y, x + event->width, y + event->height));
    if (TopWindow* w = s_display ? s_display->Find(hwnd) : nullptr)
        gtk_widget_set_size_request(w->area, event->width, event->height);
    return FALSE;
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data)
{
    Kit::CloseRequested(static_cast<HWND>(data));
    return TRUE; // the kit destroys the window when it decides to close
}

// Other programs tell this installation's windows from another's by this property
// (melno::ui::x11::kProgramFolderProperty).
void MarkProgramFolder(GtkWidget* window)
{
    const std::string folder = platform::GetProgramFolder();
    gdk_property_change(gtk_widget_get_window(window), gdk_atom_intern_static_string("_MELNO_PROGRAM_FOLDER"),
                        gdk_atom_intern_static_string("UTF8_STRING"), 8, GDK_PROP_MODE_REPLACE,
                        reinterpret_cast<const guchar*>(folder.data()), static_cast<gint>(folder.size()));
}

// The window's big icon, else its small one; a picture that cannot be read leaves none.
void ApplyIcon(TopWindow& w)
{
    HICON icon = Kit::Icon(w.hwnd, true);
    if (!icon)
        icon = Kit::Icon(w.hwnd, false);
    if (icon == w.icon)
        return;
    w.icon = icon;
    if (!icon || !gtk_window_set_icon_from_file(GTK_WINDOW(w.window), IconPath(icon).c_str(), nullptr))
        gtk_window_set_icon(GTK_WINDOW(w.window), nullptr);
}

void Display::TopLevelCreated(HWND top)
{
    DWORD style = Kit::Style(top);
    TopWindow w;
    w.hwnd = top;
    w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_window_set_wmclass(GTK_WINDOW(w.window), "melno", "Melno");
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_window_set_decorated(GTK_WINDOW(w.window), (style & WS_CAPTION) == WS_CAPTION);
    if (HWND owner = Kit::Owner(top))
        if (TopWindow* o = Find(owner))
            gtk_window_set_transient_for(GTK_WINDOW(w.window), GTK_WINDOW(o->window));
    gtk_window_set_title(GTK_WINDOW(w.window), ToUtf8(Kit::Text(top)).c_str());
    if (CWnd* object = CWnd::FromHandle(top); object && (object->GetExStyle() & WS_EX_LAYERED)) {
        // Per-pixel alpha needs an RGBA visual, which only a compositing screen gives.
        GdkScreen* screen = gtk_widget_get_screen(w.window);
        if (GdkVisual* visual = gdk_screen_is_composited(screen) ? gdk_screen_get_rgba_visual(screen) : nullptr) {
            gtk_widget_set_visual(w.window, visual);
            gtk_widget_set_app_paintable(w.window, TRUE);
        }
    }
    w.fixed = gtk_fixed_new();
    w.area = gtk_drawing_area_new();
    gtk_widget_set_app_paintable(w.area, TRUE);
    gtk_widget_add_events(w.area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                      GDK_SCROLL_MASK | GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK);
    gtk_widget_set_can_focus(w.window, TRUE);
    gtk_container_add(GTK_CONTAINER(w.window), w.fixed);
    gtk_fixed_put(GTK_FIXED(w.fixed), w.area, 0, 0);
    gpointer data = top;
    g_signal_connect(w.area, "draw", G_CALLBACK(OnDraw), data);
    g_signal_connect(w.area, "button-press-event", G_CALLBACK(OnButton), data);
    g_signal_connect(w.area, "button-release-event", G_CALLBACK(OnButton), data);
    g_signal_connect(w.area, "motion-notify-event", G_CALLBACK(OnMotion), data);
    g_signal_connect(w.area, "scroll-event", G_CALLBACK(OnScroll), data);
    g_signal_connect(w.area, "enter-notify-event", G_CALLBACK(OnEnter), data);
    g_signal_connect(w.area, "leave-notify-event", G_CALLBACK(OnLeave), data);
    gtk_widget_add_events(w.window, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                        GDK_SCROLL_MASK);
    g_signal_connect(w.window, "button-press-event", G_CALLBACK((OnTopLevelPointer<GdkEventButton, OnButton>)), data);
    g_signal_connect(w.window, "button-release-event", G_CALLBACK((OnTopLevelPointer<GdkEventButton, OnButton>)), data);
    g_signal_connect(w.window, "motion-notify-event", G_CALLBACK((OnTopLevelPointer<GdkEventMotion, OnMotion>)), data);
    g_signal_connect(w.window, "scroll-event", G_CALLBACK((OnTopLevelPointer<GdkEventScroll, OnScroll>)), data);
    g_signal_connect(w.window, "key-press-event", G_CALLBACK(OnKey), data);
    g_signal_connect(w.window, "key-release-event", G_CALLBACK(OnKey), data);
    g_signal_connect(w.window, "configure-event", G_CALLBACK(OnConfigure), data);
    g_signal_connect(w.window, "delete-event", G_CALLBACK(OnDelete), data);
    // Realized at once, so that a window that is never shown exists on the display too.
    gtk_widget_realize(w.window);
    MarkProgramFolder(w.window);
    g_signal_connect(w.window, "window-state-event", G_CALLBACK(OnWindowState), data);
    g_signal_connect(w.window, "focus-in-event", G_CALLBACK(OnFocus), data);
    g_signal_connect(w.window, "focus-out-event", G_CALLBACK(OnFocus), data);
    AcceptRemoteCommands(w.window, top);
    m_windows[top] = w;
    m_stack.push_back(top);
    // Widgets hosted under a child that just became this top-level window (SetParent) come along.
    for (auto& [child, hosted] : m_hosted)
        if (hosted.top != top && Kit::TopLevelOf(child) == top)
            Rehome(hosted, top);
    TopLevelChanged(top);
}

void Display::Rehome(Hosted& hosted, HWND top)
{
    TopWindow* to = Find(top);
    if (!to)
        return;
    g_object_ref(hosted.widget);
    if (TopWindow* from = Find(hosted.top))
        gtk_container_remove(GTK_CONTAINER(from->fixed), hosted.widget);
    gtk_fixed_put(GTK_FIXED(to->fixed), hosted.widget, 0, 0);
    g_object_unref(hosted.widget);
    hosted.top = top;
    PlaceHosted(hosted);
}

void Display::TopLevelDestroyed(HWND top)
{
    TopWindow* w = Find(top);
    if (!w)
        return;
    for (auto it = m_hosted.begin(); it != m_hosted.end();) {
        HWND now = Kit::TopLevelOf(it->first);
        if (it->second.top == top && now && now != top && Find(now)) {
            Rehome(it->second, now); // the window became another's child: its widgets go with it
            ++it;
        } else if (it->second.top == top) {
            g_object_unref(it->second.widget);
            it = m_hosted.erase(it);
        } else {
            ++it;
        }
    }
    gtk_widget_destroy(w->window);
    m_windows.erase(top);
    if (m_kitDrag == top)
        m_kitDrag = nullptr;
    std::erase(m_stack, top);
}

void Display::TopLevelChanged(HWND top)
{
    TopWindow* w = Find(top);
    if (!w)
        return;
    CRect rect;
    GetWindowRect(top, &rect);
    GtkWindow* window = GTK_WINDOW(w->window);
    gtk_window_set_title(window, ToUtf8(Kit::Text(top)).c_str());
    if (gtk_widget_get_realized(w->window)) {
        int width = 0, height = 0;
        gtk_window_get_size(window, &width, &height);
        if (CSize(width, height) != rect.Size()) {
            w->resizePending = true;
            w->sizeBefore = CSize(width, height);
        }
    }
    gtk_widget_set_size_request(w->area, std::max(1, rect.Width()), std::max(1, rect.Height()));
    gtk_window_resize(window, std::max(1, rect.Width()), std::max(1, rect.Height()));
    gtk_window_move(window, rect.left, rect.top);
    gtk_window_set_keep_above(window, Kit::IsTopMost(top));
    ApplyIcon(*w);
    // The smallest size WM_GETMINMAXINFO allows, as a hint to the window manager.
    MINMAXINFO limits = Kit::MinMaxInfo(top);
    if (!IsWindow(top) || !(w = Find(top)))
        return;
    GdkGeometry geometry{};
    geometry.min_width = std::max(1, static_cast<int>(limits.ptMinTrackSize.x));
    geometry.min_height = std::max(1, static_cast<int>(limits.ptMinTrackSize.y));
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    LayeredAttributes layered = Kit::Layered(top);
    // Constant alpha needs a compositor; without one the window stays opaque.
    gtk_widget_set_opacity(w->window, (layered.flags & LWA_ALPHA) ? layered.alpha / 255.0 : 1.0);
    bool visible = IsWindowVisible(top);
    bool appeared = visible && !w->shown;
    if (appeared) {
        gtk_widget_show_all(w->window);
    } else if (!visible && w->shown) {
        gtk_widget_hide(w->window);
    }
    w->shown = visible;
    // Sensitivity follows enabling (a modal loop disables the owner); placement follows showing.
    for (auto& [child, hosted] : m_hosted)
        if (hosted.top == top)
            PlaceHosted(hosted);
    ApplyShapes(*w);
    if (appeared) {
        // A window shown comes to the front of its kind.
        ToFront(top);
        Restack();
    }
}

void Display::TopLevelRaised(HWND top)
{
    TopWindow* w = Find(top);
    if (!w)
        return;
    ToFront(top);
    // The active window (SetForegroundWindow) also asks for the keyboard, which a window manager
    // may refuse; a plain raise (SetWindowPos) only restacks.
    if (w->shown && GetActiveWindow() == top)
        gtk_window_present(GTK_WINDOW(w->window));
    Restack();
}

void Display::ToFront(HWND top)
{
    std::vector<HWND> chain{top};
    for (HWND owner = Kit::Owner(top); owner && Find(owner) && chain.size() < 16; owner = Kit::Owner(owner))
        chain.push_back(owner);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        std::erase(m_stack, *it);
        m_stack.push_back(*it);
    }
}

HWND Display::FrontTopLevel()
{
    std::vector<HWND> order = Order();
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        TopWindow* w = Find(*it);
        if (w && w->shown && !Kit::IsTopMost(*it))
            return *it;
    }
    return nullptr;
}

void Display::Restack()
{
    for (HWND h : Order()) {
        TopWindow* w = Find(h);
        if (w && w->shown)
            if (GdkWindow* window = gtk_widget_get_window(w->window))
                gdk_window_raise(window);
    }
    for (GtkWidget* asking : m_asking)
        if (GdkWindow* window = gtk_widget_get_window(asking))
            gdk_window_raise(window);
}

std::vector<HWND> Display::Order()
{
    // Bottom to top: ordinary windows in their order, each followed by the windows it owns; then
    // the topmost ones the same way. An owned topmost window goes with the topmost ones.
    std::vector<HWND> order;
    std::function<void(HWND, bool)> add = [&](HWND h, bool topMost) {
        if (std::find(order.begin(), order.end(), h) != order.end())
            return;
        order.push_back(h);
        for (HWND other : m_stack)
            if (Kit::Owner(other) == h && (Kit::IsTopMost(other) == topMost || topMost))
                add(other, topMost);
    };
    for (bool topMost : {false, true})
        for (HWND h : m_stack) {
            HWND owner = Kit::Owner(h);
            bool root = !owner || !Find(owner) || (topMost && !Kit::IsTopMost(owner));
            if (Kit::IsTopMost(h) == topMost && root)
                add(h, topMost);
        }
    return order;
}

void Display::ApplyShapes(TopWindow& w)
{
    if (!gtk_widget_get_realized(w.window))
        return;
    CWnd* object = CWnd::FromHandle(w.hwnd);
    bool passThrough = object && (object->GetExStyle() & WS_EX_TRANSPARENT);
    cairo_region_t* shape = Kit::CreateShapeRegion(w.hwnd);
    gtk_widget_shape_combine_region(w.window, shape);
    if (passThrough) {
        cairo_region_t* none = cairo_region_create();
        gtk_widget_input_shape_combine_region(w.window, none);
        cairo_region_destroy(none);
    } else {
        gtk_widget_input_shape_combine_region(w.window, shape);
    }
    if (shape)
        cairo_region_destroy(shape);
}

void Display::CursorChanged(HWND top, const char* name)
{
    TopWindow* w = Find(top);
    if (!w)
        return;
    GdkWindow* window = gtk_widget_get_window(w->area);
    if (!window)
        return;
    GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(window), name);
    gdk_window_set_cursor(window, cursor); // null (an unknown name) is the parent's cursor
    if (cursor)
        g_object_unref(cursor);
}

void Display::PlaceHosted(Hosted& hosted)
{
    TopWindow* w = Find(hosted.top);
    if (!w)
        return;
    CRect r = Kit::RectInTopLevel(hosted.child);
    gtk_fixed_move(GTK_FIXED(w->fixed), hosted.widget, r.left, r.top);
    gtk_widget_set_size_request(hosted.widget, std::max(1, r.Width()), std::max(1, r.Height()));
    // A widget under a disabled window (its own, an ancestor, or the top-level window that a modal
    // loop disabled) takes no input.
    bool enabled = true;
    for (HWND h = hosted.child; h && enabled; h = Kit::IsTopLevel(h) ? nullptr : GetParent(h))
        enabled = IsWindowEnabled(h);
    gtk_widget_set_sensitive(hosted.widget, enabled);
    if (Kit::IsShowing(hosted.child))
        gtk_widget_show(hosted.widget);
    else
        gtk_widget_hide(hosted.widget);
}

void Display::ChildChanged(HWND child)
{
    if (m_hosted.empty())
        return;
    if (!IsWindow(child)) {
        UnhostNativeWidget(child);
        return;
    }
    // A change of a child moves every hosted widget under it.
    for (auto& [hostedChild, hosted] : m_hosted) {
        for (HWND h = hostedChild; h; h = Kit::IsTopLevel(h) ? nullptr : GetParent(h)) {
            if (h == child) {
                PlaceHosted(hosted);
                break;
            }
        }
    }
}

void Display::FramePainted(HWND top, const CRect& dirty)
{
    TopWindow* w = Find(top);
    if (!w)
        return;
    gtk_widget_queue_draw_area(w->area, dirty.left, dirty.top, dirty.Width(), dirty.Height());
    // A colour-keyed window's shape follows what it painted.
    if (Kit::Layered(top).flags & LWA_COLORKEY)
        ApplyShapes(*w);
}

bool Display::BeginMoveDrag(HWND top, CPoint screenPoint)
{
    TopWindow* w = Find(top);
    if (!w)
        return false;
    // Without a window manager that moves windows, GTK would emulate the move under a pointer grab
    // of its own that swallows the release, after which clicks no longer reach other windows: the
    // kit moves the window itself then.
    GdkScreen* screen = gtk_widget_get_screen(w->window);
    if (GDK_IS_X11_SCREEN(screen) &&
        !gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_MOVERESIZE"))) {
        m_kitDrag = top;
        return false;
    }
    gtk_window_begin_move_drag(GTK_WINDOW(w->window), 1, screenPoint.x, screenPoint.y, GDK_CURRENT_TIME);
    return true;
}

void Display::SystemCommand(HWND top, WPARAM command)
{
    TopWindow* w = Find(top);
    if (!w)
        return;
    GtkWindow* window = GTK_WINDOW(w->window);
    if (command == SC_MINIMIZE)
        gtk_window_iconify(window);
    else if (command == SC_MAXIMIZE)
        gtk_window_maximize(window);
    else if (command == SC_RESTORE) {
        gtk_window_unmaximize(window);
        gtk_window_deiconify(window);
        // Deiconifying raises the window, even above the windows it owns: the stacking again.
        Restack();
    }
}

// ---- Dialogs ----

GtkWindow* ParentFor(HWND owner)
{
    HWND top = owner ? Kit::TopLevelOf(owner) : Kit::MainWindow();
    return top ? WindowFor(top) : nullptr;
}

// Runs a message box or file dialog of the program: above every window of the kit while it asks,
// the topmost ones too (a window manager keeps it above them when one shows), through the
// display's restacking as well; its answer.
int RunAsking(GtkWidget* dialog)
{
    const std::vector<HWND> tops = Kit::TopLevelWindows();
    const bool overTopmost =
        std::any_of(tops.begin(), tops.end(), [](HWND h) { return Kit::IsTopMost(h) && IsWindowVisible(h); });
    gtk_window_set_keep_above(GTK_WINDOW(dialog), overTopmost);
    if (s_display)
        s_display->m_asking.push_back(dialog);
    const int answer = gtk_dialog_run(GTK_DIALOG(dialog));
    if (s_display)
        std::erase(s_display->m_asking, dialog);
    return answer;
}

class GtkDialogProvider : public IDialogProvider {
public:
    int ShowMessageBox(const MessageBoxRequest& request) override
    {
        GtkMessageType type = GTK_MESSAGE_INFO;
        UINT icon = request.type & 0xF0;
        if (icon == MB_ICONERROR)
            type = GTK_MESSAGE_ERROR;
        else if (icon == MB_ICONWARNING)
            type = GTK_MESSAGE_WARNING;
        else if (icon == MB_ICONQUESTION)
            type = GTK_MESSAGE_QUESTION;
        GtkWidget* dialog = gtk_message_dialog_new(ParentFor(request.owner), GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE,
                                                   "%s", ToUtf8(request.text).c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), ToUtf8(request.caption).c_str());
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_window_set_wmclass(GTK_WINDOW(dialog), "melno", "Melno");
        G_GNUC_END_IGNORE_DEPRECATIONS
        switch (request.type & MB_TYPEMASK) {
        case MB_OKCANCEL:
            gtk_dialog_add_buttons(GTK_DIALOG(dialog), "确定", IDOK, "取消", IDCANCEL, nullptr);
            break;
        case MB_YESNO:
            gtk_dialog_add_buttons(GTK_DIALOG(dialog), "是", IDYES, "否", IDNO, nullptr);
            break;
        case MB_YESNOCANCEL:
            gtk_dialog_add_buttons(GTK_DIALOG(dialog), "是", IDYES, "否", IDNO, "取消", IDCANCEL, nullptr);
            break;
        default:
            gtk_dialog_add_buttons(GTK_DIALOG(dialog), "确定", IDOK, nullptr);
            break;
        }
        int answer = RunAsking(dialog);
        gtk_widget_destroy(dialog);
        if (answer < 0) // closed by the window manager
            answer = (request.type & MB_TYPEMASK) == MB_OK ? IDOK
                     : (request.type & MB_TYPEMASK) == MB_YESNO ? IDNO
                                                                : IDCANCEL;
        return answer;
    }

    std::optional<std::wstring> ShowFileDialog(const FileDialogRequest& request) override
    {
        GtkFileChooserAction action = request.kind == FileDialogKind::Save     ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : request.kind == FileDialogKind::Folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                                               : GTK_FILE_CHOOSER_ACTION_OPEN;
        GtkWidget* dialog =
            gtk_file_chooser_dialog_new(ToUtf8(request.title).c_str(), ParentFor(request.owner), action, "取消",
                                        GTK_RESPONSE_CANCEL, "确定", GTK_RESPONSE_ACCEPT, nullptr);
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_window_set_wmclass(GTK_WINDOW(dialog), "melno", "Melno");
        G_GNUC_END_IGNORE_DEPRECATIONS
        for (auto& [name, patterns] : request.filters) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, ToUtf8(name).c_str());
            std::string all = ToUtf8(patterns);
            std::size_t start = 0;
            while (start <= all.size()) {
                std::size_t end = all.find(';', start);
                std::string one = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
                if (!one.empty())
                    gtk_file_filter_add_pattern(filter, one.c_str());
                if (end == std::string::npos)
                    break;
                start = end + 1;
            }
            gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
        }
        if (!request.initialPath.empty())
            gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dialog), ToUtf8(request.initialPath).c_str());
        std::optional<std::wstring> chosen;
        if (RunAsking(dialog) == GTK_RESPONSE_ACCEPT) {
            if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                chosen = FromUtf8(name);
                g_free(name);
            }
        }
        gtk_widget_destroy(dialog);
        return chosen;
    }

    UINT ShowPopupMenu(const PopupMenuRequest& request) override
    {
        GtkWidget* menu = gtk_menu_new();
        struct State {
            UINT chosen = 0;
            GMainLoop* loop = nullptr;
        } state;
        state.loop = g_main_loop_new(nullptr, FALSE);
        for (auto& item : request.items) {
            GtkWidget* entry =
                item.separator ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(ToUtf8(item.text).c_str());
            gtk_widget_set_sensitive(entry, !item.grayed);
            g_object_set_data(G_OBJECT(entry), "melno-id", GUINT_TO_POINTER(item.id));
            g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkWidget* w, gpointer data) {
                                 static_cast<State*>(data)->chosen =
                                     GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(w), "melno-id"));
                             }),
                             &state);
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
        }
        g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                             // "activate" of the chosen item comes after "deactivate": quit on idle.
                             g_idle_add(
                                 [](gpointer loop) -> gboolean {
                                     g_main_loop_quit(static_cast<GMainLoop*>(loop));
                                     return G_SOURCE_REMOVE;
                                 },
                                 static_cast<State*>(data)->loop);
                         }),
                         &state);
        gtk_widget_show_all(menu);
        gtk_menu_popup_at_pointer(GTK_MENU(menu), nullptr);
        if (gtk_widget_get_visible(menu))
            g_main_loop_run(state.loop);
        g_main_loop_unref(state.loop);
        gtk_widget_destroy(menu);
        return state.chosen;
    }
};

// ---- Clipboard ----

class DesktopClipboard : public Clipboard::IBackend {
public:
    void SetText(const std::wstring& text) override
    {
        std::string utf8 = ToUtf8(text);
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), utf8.c_str(), static_cast<gint>(utf8.size()));
    }
    std::wstring GetText() override
    {
        gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
        if (!text)
            return {};
        std::wstring result = FromUtf8(text);
        g_free(text);
        return result;
    }
};

// ---- Tray ----

class StatusIconTray : public TrayIcon::IBackend {
public:
    void Update(const TrayIcon::State& state) override
    {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        if (!state.shown) {
            if (m_icon)
                gtk_status_icon_set_visible(m_icon, FALSE);
            return;
        }
        if (!m_icon) {
            m_icon = gtk_status_icon_new();
            g_signal_connect(m_icon, "activate", G_CALLBACK(+[](GtkStatusIcon*, gpointer) {
                                 TrayIcon::Clicked(WM_LBUTTONUP);
                             }),
                             nullptr);
            g_signal_connect(m_icon, "popup-menu", G_CALLBACK(+[](GtkStatusIcon*, guint, guint, gpointer) {
                                 TrayIcon::Clicked(WM_RBUTTONUP);
                             }),
                             nullptr);
        }
        if (state.icon)
            gtk_status_icon_set_from_file(m_icon, IconPath(state.icon).c_str());
        else
            gtk_status_icon_set_from_icon_name(m_icon, "applications-multimedia");
        gtk_status_icon_set_tooltip_text(m_icon, ToUtf8(state.tip).c_str());
        gtk_status_icon_set_visible(m_icon, TRUE);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }

    bool IsEmbedded() const override
    {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        return m_icon != nullptr && gtk_status_icon_is_embedded(m_icon);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }

private:
    GtkStatusIcon* m_icon = nullptr;
};

} // namespace

bool Initialize(int* argc, char*** argv)
{
    if (s_display)
        return true;
    if (!gtk_init_check(argc, argv))
        return false;
    s_display = new Display;
    Kit::SetDisplay(s_display);
    static GtkDialogProvider provider;
    DialogService::SetProvider(&provider);
    static StatusIconTray tray;
    TrayIcon::SetBackend(&tray);
    static DesktopClipboard clipboard;
    Clipboard::SetBackend(&clipboard);
    if (GdkMonitor* monitor = gdk_display_get_primary_monitor(gdk_display_get_default())) {
        GdkRectangle area;
        gdk_monitor_get_workarea(monitor, &area);
        Kit::SetScreenRect(CRect(area.x, area.y, area.x + area.width, area.y + area.height));
    } else if (GdkMonitor* first = gdk_display_get_monitor(gdk_display_get_default(), 0)) {
        GdkRectangle area;
        gdk_monitor_get_workarea(first, &area);
        Kit::SetScreenRect(CRect(area.x, area.y, area.x + area.width, area.y + area.height));
    }
    return true;
}

bool HostNativeWidget(HWND child, GtkWidget* widget)
{
    AssertUiThread(child);
    if (!s_display || !widget || !IsWindow(child) || Kit::IsTopLevel(child))
        return false;
    HWND top = Kit::TopLevelOf(child);
    TopWindow* w = s_display->Find(top);
    if (!w)
        return false;
    UnhostNativeWidget(child);
    g_object_ref_sink(widget);
    gtk_fixed_put(GTK_FIXED(w->fixed), widget, 0, 0);
    Hosted hosted{child, top, widget};
    s_display->m_hosted[child] = hosted;
    s_display->PlaceHosted(s_display->m_hosted[child]);
    return true;
}

void UnhostNativeWidget(HWND child)
{
    if (!s_display)
        return;
    auto it = s_display->m_hosted.find(child);
    if (it == s_display->m_hosted.end())
        return;
    Hosted hosted = it->second;
    s_display->m_hosted.erase(it);
    if (TopWindow* w = s_display->Find(hosted.top))
        gtk_container_remove(GTK_CONTAINER(w->fixed), hosted.widget);
    g_object_unref(hosted.widget);
}

GtkWidget* HostedWidget(HWND child)
{
    if (!s_display)
        return nullptr;
    auto it = s_display->m_hosted.find(child);
    return it == s_display->m_hosted.end() ? nullptr : it->second.widget;
}

GtkWindow* WindowFor(HWND top)
{
    if (!s_display)
        return nullptr;
    TopWindow* w = s_display->Find(top);
    return w ? GTK_WINDOW(w->window) : nullptr;
}

} // namespace melno::ui::gtk
