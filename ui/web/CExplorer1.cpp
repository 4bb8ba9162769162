#include "ui/web/CExplorer1.h"

#include "platform/ProgramFolder.h"
#include "runtime/Log.h"
#include "ui/gtk/GtkDisplay.h"
#include "ui/web/ExternalServer.h"
#include "ui/web/ValidUtf8.h"

#include <webkit2/webkit2.h>

#include <filesystem>

#ifndef MELNO_WEB_EXTENSION_DIR
#define MELNO_WEB_EXTENSION_DIR ""
#endif

namespace {

using melno::web::ValidUtf8;

const char kTag[] = "browser";
const char kExtensionFolder[] = "web-extensions";
const char kExtensionFile[] = "libmelno_web_extension.so";

// The program's extension: in "web-extensions" beside the program, else where the build put it.
std::string ExtensionFolder()
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path beside = fs::path(platform::GetExecutablePath()).parent_path() / kExtensionFolder;
    if (fs::exists(beside / kExtensionFile, error))
        return beside.string();
    fs::path built = MELNO_WEB_EXTENSION_DIR;
    if (!built.empty() && fs::exists(built / kExtensionFile, error))
        return built.string();
    return {};
}

// Once, before the first web process starts: the bridge's server and what every web process of the
// shared context loads.
void PrepareWebContext()
{
    static bool s_prepared = false;
    if (s_prepared)
        return;
    s_prepared = true;
    WebKitWebContext* context = webkit_web_context_get_default();
    auto& server = melno::web::ExternalServer::Instance();
    if (!server.Start()) {
        LOG_ERROR(kTag, "pages get no window.external");
        return;
    }
    std::string folder = ExtensionFolder();
    if (folder.empty()) {
        LOG_ERROR(kTag, "the web extension is missing; pages get no window.external");
        return;
    }
    webkit_web_context_set_web_extensions_directory(context, folder.c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(context,
                                                                   g_variant_new_string(server.ClientAddress().c_str()));
    if (webkit_web_context_get_sandbox_enabled(context))
        webkit_web_context_add_path_to_sandbox(context, server.Folder().c_str(), FALSE);
}

gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer)
{
    return TRUE; // no menu in any page
}

gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer)
{
    return event->keyval == GDK_KEY_F5; // no refresh key; every other key goes to the page
}

// Whether WebKit shows its error page for a failed load, as its default "load-failed" handler
// decides: not for a load cancelled (replaced by a newer one), interrupted by a policy decision or
// taken over by a plug-in, which leave the view as it was.
bool ShowsErrorPage(const GError* error)
{
    return !g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) &&
           !g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) &&
           !g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD);
}

// An address as the log names it: without its query and fragment, which may carry a sign-on ticket.
std::string AddressForLog(const char* address)
{
    std::string text = address ? address : "";
    return text.substr(0, text.find_first_of("?#"));
}

} // namespace

CExplorer1::CExplorer1() = default;

CExplorer1::~CExplorer1() { ReleaseView(); }

BOOL CExplorer1::Create(const std::wstring& windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                        DWORD exStyle)
{
    return CWnd::Create(windowName, style | WS_CHILD, rect, parent, id, exStyle);
}

void CExplorer1::PreSubclassWindow()
{
    CWnd::PreSubclassWindow();
    AttachView();
}

void CExplorer1::AttachView()
{
    if (m_view || !gdk_display_get_default())
        return;
    PrepareWebContext();
    GtkWidget* widget = webkit_web_view_new();
    g_object_ref_sink(widget);
    if (!melno::ui::gtk::HostNativeWidget(m_hWnd, widget)) {
        LOG_ERROR(kTag, "the web view cannot be hosted in its window");
        g_object_unref(widget);
        return;
    }
    m_view = WEBKIT_WEB_VIEW(widget);
    g_signal_connect(m_view, "context-menu", G_CALLBACK(OnContextMenu), this);
    g_signal_connect(m_view, "key-press-event", G_CALLBACK(OnKeyPress), this);
    g_signal_connect(m_view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                         static_cast<CExplorer1*>(self)->OnLoadChanged(event);
                     }),
                     this);
    g_signal_connect(m_view, "load-failed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, const char* address, GError* error, gpointer self) {
                         static_cast<CExplorer1*>(self)->OnLoadFailed(address, error);
                         return FALSE; // WebKit's own handler shows the error page
                     }),
                     this);
}

void CExplorer1::ReleaseView()
{
    if (!m_view)
        return;
    g_signal_handlers_disconnect_by_data(m_view, this);
    WebKitWebView* view = m_view;
    m_view = nullptr;
    m_waiting.clear();
    m_navigated = m_loaded = m_hasDocument = m_committed = m_cutShort = false;
    ForgetLoad();
    if (m_hWnd && melno::ui::gtk::HostedWidget(m_hWnd) == GTK_WIDGET(view))
        melno::ui::gtk::UnhostNativeWidget(m_hWnd);
    // Ends the view's web process once nothing else holds the view.
    g_object_unref(view);
}

LRESULT CExplorer1::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY)
        ReleaseView();
    return CWnd::WindowProc(message, wParam, lParam);
}

std::string CExplorer1::CompleteAddress(const std::string& address)
{
    if (address.find("://") != std::string::npos || address.rfind("about:", 0) == 0)
        return address;
    return "http://" + address;
}

void CExplorer1::Navigate(const std::string& address)
{
    if (!m_view)
        return;
    m_navigated = true;
    m_loaded = false;
    ForgetLoad();
    webkit_web_view_load_uri(m_view, ValidUtf8(CompleteAddress(address)).c_str());
}

std::optional<std::string> CExplorer1::GetDocument() const
{
    const char* uri = m_view && m_hasDocument ? webkit_web_view_get_uri(m_view) : nullptr;
    if (!uri || !*uri)
        return std::nullopt;
    return std::string(uri);
}

void CExplorer1::SetDocumentCompleteHandler(std::function<void(const std::string&)> handler)
{
    m_documentComplete = std::move(handler);
}

void CExplorer1::CallPageFunction(const std::string& name, const std::vector<std::string>& arguments)
{
    if (!m_view)
        return; // headless: no page at all
    if (!m_navigated)
        return DropPageCall(ValidUtf8(name), DropReason::NothingNavigated);
    // The error page, or the failed load's end still to come: the page has no function to call.
    if (m_failure)
        return DropPageCall(ValidUtf8(name), DropReason::LoadFailed);
    PageCall call{ValidUtf8(name), {}};
    for (const std::string& argument : arguments)
        call.arguments.push_back(ValidUtf8(argument));
    if (!m_loaded || !m_waiting.empty())
        m_waiting.push_back(std::move(call));
    else
        SendPageCall(call);
}

void CExplorer1::SendPageCall(const PageCall& call)
{
    // The web process calls the function with the strings as values: nothing is script text.
    using melno::web::PageCallResult;
    switch (melno::web::ExternalServer::Instance().CallPageFunction(webkit_web_view_get_page_id(m_view), call.name,
                                                                    call.arguments)) {
    case PageCallResult::Sent: return;
    case PageCallResult::PageNotReported: return DropPageCall(call.name, DropReason::PageNotReported);
    case PageCallResult::ConnectionClosed: return DropPageCall(call.name, DropReason::ConnectionClosed);
    }
}

void CExplorer1::DropPageCall(const std::string& name, DropReason reason)
{
    auto bit = static_cast<std::size_t>(reason);
    if (m_loggedDrops.test(bit))
        return; // once per document and reason
    m_loggedDrops.set(bit);
    std::string why;
    std::string address = m_view ? AddressForLog(webkit_web_view_get_uri(m_view)) : std::string();
    switch (reason) {
    case DropReason::NothingNavigated: why = "nothing has been navigated to"; break;
    case DropReason::PageNotReported: why = "no web process has reported the page"; break;
    case DropReason::ConnectionClosed: why = "the page's connection is closed"; break;
    case DropReason::LoadFailed:
        why = "the page failed to load (" + m_failure->error + ")";
        address = AddressForLog(m_failure->address.c_str());
        break;
    case DropReason::Count: break;
    }
    if (address.empty())
        LOG_WARN(kTag, "page call %s not delivered: %s", name.c_str(), why.c_str());
    else
        LOG_WARN(kTag, "page call %s not delivered to %s: %s", name.c_str(), address.c_str(), why.c_str());
}

// A new load starts: what was known of the last one no longer holds.
void CExplorer1::ForgetLoad()
{
    m_failure.reset();
    m_errorPageToStart = false;
    m_loggedDrops.reset();
}

void CExplorer1::OnLoadFailed(const char* address, const GError* error)
{
    if (!ShowsErrorPage(error)) {
        // Cut short (cancelled, interrupted) without an error page. Before its document was
        // committed the view still shows the one before, which the calls are not for: they wait for
        // the next document. WebKit finishes such a load before the newer one starts, and when the
        // shown page navigated itself the view is not even loading then, so nothing at this point
        // tells a newer load from a stop; the calls are kept, never given to the page before.
        m_cutShort = !m_committed;
        return;
    }
    m_failure = LoadFailure{ValidUtf8(address ? address : ""), ValidUtf8(error->message ? error->message : "")};
    m_errorPageToStart = true;
}

void CExplorer1::OnLoadChanged(int event)
{
    if (event == WEBKIT_LOAD_STARTED) {
        // WebKit loads its error page at the failed address after the failed load has finished.
        const char* address = webkit_web_view_get_uri(m_view);
        bool errorPage = m_errorPageToStart && m_failure && address && m_failure->address == address;
        m_errorPageToStart = false;
        if (!errorPage)
            ForgetLoad();
        m_navigated = true;
        m_loaded = false;
        m_committed = m_cutShort = false;
        return;
    }
    if (event == WEBKIT_LOAD_COMMITTED) {
        m_hasDocument = m_committed = true;
        return;
    }
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    // A load cut short by a newer one finishes before the newer one starts: by the program's own
    // navigation the view is still loading then; cut short before its document was shown, the view
    // shows the document before it. Either way the calls wait for the next document.
    m_loaded = !m_cutShort && !webkit_web_view_is_loading(m_view);
    m_cutShort = false;
    while (m_loaded && !m_waiting.empty() && m_view) {
        PageCall call = std::move(m_waiting.front());
        m_waiting.pop_front();
        if (m_failure)
            DropPageCall(call.name, DropReason::LoadFailed);
        else
            SendPageCall(call);
    }
    std::string url = GetDocument().value_or(std::string());
    if (auto handler = m_documentComplete)
        handler(url);
}

void CallPageFunction(CExplorer1& browser, const std::string& name) { browser.CallPageFunction(name, {}); }

void CallPageFunction(CExplorer1& browser, const std::string& name, const std::string& argument)
{
    browser.CallPageFunction(name, {argument});
}

void CallPageFunction(CExplorer1& browser, const std::string& name, const std::string& first,
                      const std::string& second)
{
    browser.CallPageFunction(name, {first, second});
}
