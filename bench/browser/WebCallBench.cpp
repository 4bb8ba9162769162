// Mean round trip of a page's window.external call against a bare peer-to-peer D-Bus call carrying
// the same payload, served on the same main loop, in the same run. Prints both and their ratio.
// Starts its own Xvfb and loopback HTTP server.
#include "tests/support/Stack.h"
#include "ui/core/Kit.h"
#include "ui/gtk/GtkDisplay.h"
#include "ui/web/CExplorer1.h"
#include "ui/web/ExternalDispatch.h"
#include "ui/web/Wire.h"

#include <gio/gio.h>
#include <glib/gstdio.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

using namespace melno;
using namespace std::chrono_literals;

namespace {

constexpr int kCalls = 10000;
constexpr int kWarmUp = 200;
const std::string kPayload(64, 'x');

// Answers the bare call with the reply type the client asks for, (ybs), echoing the text of the
// last array element. The client sends one element, so the 64-byte payload travels both ways, as
// in the page's call.
void OnBareCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                GDBusMethodInvocation* invocation, gpointer)
{
    const char* uri = nullptr;
    const char* name = nullptr;
    GVariantIter* iter = nullptr;
    // The &s forms borrow strings from parameters rather than copying them, so uri, name and text
    // are valid only while the call's parameters live.
    g_variant_get(parameters, "(&s&sa(yds))", &uri, &name, &iter);
    guchar kind = 0;
    double number = 0;
    const char* text = "";
    std::string echoed;
    while (g_variant_iter_next(iter, "(yd&s)", &kind, &number, &text))
        echoed = text;
    g_variant_iter_free(iter);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ybs)", 's', FALSE, echoed.c_str()));
}

// Microseconds per call of a client thread calling a server on this thread's main loop.
double MeasureBareCalls(const std::string& pageUri)
{
    // Static so the pointer handed to registration stays valid, and so the capture-less lambda
    // below can name it without capturing.
    static const GDBusInterfaceVTable vtable = {OnBareCall, nullptr, nullptr, {}};
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(web::wire::kIntrospection, nullptr);
    // The socket lives in a fresh private directory. Its file is unlinked before g_rmdir at the
    // end, since g_rmdir only removes an empty directory.
    gchar* folder = g_dir_make_tmp("melno-bench-XXXXXX", nullptr);
    std::string address = std::string("unix:path=") + folder + "/bare";
    gchar* guid = g_dbus_generate_guid();
    GDBusServer* server = g_dbus_server_new_sync(address.c_str(), G_DBUS_SERVER_FLAGS_NONE, guid, nullptr, nullptr, nullptr);
    g_free(guid);
    // Unary + turns the capture-less lambda into a plain function pointer for G_CALLBACK, and info
    // arrives as user data. Taking a reference and returning TRUE is how a GDBusServer handler
    // accepts and keeps a connection.
    g_signal_connect(server, "new-connection", G_CALLBACK(+[](GDBusServer*, GDBusConnection* c, gpointer data) {
                         g_dbus_connection_register_object(c, web::wire::kObjectPath,
                                                           static_cast<GDBusNodeInfo*>(data)->interfaces[0], &vtable,
                                                           nullptr, nullptr, nullptr);
                         g_object_ref(c);
                         return TRUE;
                     }),
                     info);
    g_dbus_server_start(server);
    std::string clientAddress = g_dbus_server_get_client_address(server);

    std::atomic<bool> done{false};
    double microseconds = 0;
    // The calls go out from another thread because the handler runs only when this thread iterates
    // the default main context. A blocking call from here would wait for a reply nothing could
    // produce.
    std::thread client([&] {
        // A peer-to-peer address has no message bus, so the client authenticates itself and the
        // calls pass no destination.
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
            clientAddress.c_str(), G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT, nullptr, nullptr, nullptr);
        // Rebuilds the arguments on every call, since g_variant_new ends the builder it is given.
        // G_MAXINT means no timeout.
        auto call = [&] {
            GVariantBuilder arguments;
            g_variant_builder_init(&arguments, G_VARIANT_TYPE("a(yds)"));
            g_variant_builder_add(&arguments, "(yds)", 's', 0.0, kPayload.c_str());
            GVariant* reply = g_dbus_connection_call_sync(
                connection, nullptr, web::wire::kObjectPath, web::wire::kInterface, web::wire::kCallMethod,
                g_variant_new("(ssa(yds))", pageUri.c_str(), "Echo", &arguments), G_VARIANT_TYPE("(ybs)"),
                G_DBUS_CALL_FLAGS_NONE, G_MAXINT, nullptr, nullptr);
            if (reply)
                g_variant_unref(reply);
        };
        // The first 200 calls are untimed, keeping first-use costs out of the mean.
        for (int i = 0; i < kWarmUp; ++i)
            call();
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kCalls; ++i)
            call();
        // For example, 0.5 s over 10000 calls gives 50 us per call.
        microseconds = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / kCalls;
        g_object_unref(connection);
        // done is atomic because the main thread polls it. microseconds is read only after join.
        done = true;
        // Wakes the main thread out of a blocking iteration so it rechecks done.
        g_main_context_wakeup(nullptr);
    });
    while (!done)
        g_main_context_iteration(nullptr, TRUE);
    client.join();
    g_dbus_server_stop(server);
    g_object_unref(server);
    g_unlink((std::string(folder) + "/bare").c_str());
    g_rmdir(folder);
    g_free(folder);
    g_dbus_node_info_unref(info);
    return microseconds;
}

} // namespace

int main(int argc, char** argv)
{
    g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
    test::Xvfb xvfb;
    test::HttpRecorder http;
    // Set before GTK initializes, so it opens the Xvfb display.
    g_setenv("DISPLAY", xvfb.Display().c_str(), TRUE);
    g_setenv("MELNO_WEB_HOST", ("127.0.0.1:" + std::to_string(http.Port())).c_str(), TRUE);
    if (!ui::gtk::Initialize(&argc, &argv)) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    // The page repeats the same warm-up and timed count. performance.now is in milliseconds, so
    // 800 ms times 1000 over 10000 calls sends 80 us per call.
    std::ofstream(http.Root() / "bench.html")
        << "<!doctype html><script>\n"
           "const x = window.external, payload = 'x'.repeat(64);\n"
           "for (let i = 0; i < " << kWarmUp << "; ++i) x.Echo(payload);\n"
           "const start = performance.now();\n"
           "for (let i = 0; i < " << kCalls << "; ++i) x.Echo(payload);\n"
           "x.Done(String((performance.now() - start) * 1000 / " << kCalls << "));\n"
           "</script>";
    std::string pageUri = http.Url() + "/bench.html";

    // The bare run finishes before the browser exists; both are served on this thread's main loop.
    double bare = MeasureBareCalls(pageUri);

    double page = 0;
    bool finished = false;
    auto& dispatch = web::ExternalDispatch::Instance();
    dispatch.Add("Echo", [](std::string text) { return text; });
    dispatch.Add("Done", [&](std::string microseconds) {
        page = std::stod(microseconds);
        finished = true;
    });
    CWnd frame;
    frame.Create(L"bench", WS_POPUP, CRect(0, 0, 320, 240), nullptr);
    CExplorer1 browser;
    browser.Create(L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 320, 240), &frame, 1);
    frame.ShowWindow(SW_SHOW);
    browser.Navigate(pageUri);
    // Bounded at 120 s; false means the page never called Done.
    if (!ui::Kit::RunUntil([&] { return finished; }, 120s)) {
        std::fprintf(stderr, "the page did not finish its calls\n");
        return 1;
    }
    frame.DestroyWindow();

    std::printf("%d calls with a %zu-byte text\n", kCalls, kPayload.size());
    std::printf("window.external from a page: %8.1f us per call\n", page);
    std::printf("bare peer-to-peer D-Bus:     %8.1f us per call\n", bare);
    // For example, 80 us against 20 us prints 4.00.
    std::printf("ratio: %.2f (target: at most 3)\n", page / bare);
    return 0;
}
