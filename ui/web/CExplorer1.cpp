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
}

void CExplorer1::ReleaseView()
{
    if (!m_view)
        return;
    g_signal_handlers_disconnect_by_data(m_view, this);
    WebKitWebView* view = m_view;
    m_view = nullptr;
    m_waiting.clear();
    m_navigated = m_loaded = m_hasDocument = false;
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
    if (!m_view || !m_navigated)
        return; // no document: nothing to call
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
    melno::web::ExternalServer::Instance().CallPageFunction(webkit_web_view_get_page_id(m_view), call.name,
                                                            call.arguments);
}

void CExplorer1::OnLoadChanged(int event)
{
    if (event == WEBKIT_LOAD_STARTED) {
        m_navigated = true;
        m_loaded = false;
        return;
    }
    if (event == WEBKIT_LOAD_COMMITTED) {
        m_hasDocument = true;
        return;
    }
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    m_loaded = true;
    while (!m_waiting.empty() && m_view) {
        PageCall call = std::move(m_waiting.front());
        m_waiting.pop_front();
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
