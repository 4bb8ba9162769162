#pragma once
// The browser control: a kit child window showing a WebKitGTK web view, and the calls native code
// makes into the page's script.
//
// Every view of the process shares one web context whose web processes load the program's
// extension, so every allowed page gets the same window.external (ExternalDispatch). The view shows
// no context menu and swallows F5 key presses; every other key reaches the page.
//
// UI thread only. Needs the GTK display (ui::gtk::Initialize): headless, Create still makes the kit
// window but there is no view, and navigation and page calls do nothing.
#include "ui/core/Wnd.h"

#include <bitset>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _GError GError;

class CExplorer1 : public CWnd {
public:
    CExplorer1();
    ~CExplorer1() override;

    // Creates the control as a child window of `parent`.
    BOOL Create(const std::wstring& windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                DWORD exStyle = 0) override;

    // Navigates to `address` (UTF-8); an address without a scheme is completed with "http://".
    void Navigate(const std::string& address);
    void Navigate2(const std::string& address) { Navigate(address); }

    // The address of the document shown, nothing before the first document has been committed.
    std::optional<std::string> GetDocument() const;

    // Called with the address when the main frame's document has finished loading (also after a
    // failed load, which shows an error page), once per document.
    void SetDocumentCompleteHandler(std::function<void(const std::string& url)> handler);

    // Asynchronously calls the page's global function `name` with these string arguments, each
    // passed as a value (never as script text). Calls keep their order; a call made while a
    // document is loading waits until it has loaded (a load replaced by a newer one has not: the
    // calls wait for the newer one; nor has a load cut short before its document was shown, by the
    // shown page's own navigation or a stop: the calls wait for the next document, never going to
    // the one shown before). A page without such a function ignores the call; the function's result
    // is discarded.
    // A call that cannot be delivered is dropped, and logged once per document and reason: before
    // any navigation, when the load failed (the calls waiting for it and those made while its error
    // page shows, until the next load starts), and when no web process has reported the page or its
    // connection is closed.
    void CallPageFunction(const std::string& name, const std::vector<std::string>& arguments);

    // The web view itself (tests, and code that must reach WebKit directly); null headless.
    WebKitWebView* WebView() const { return m_view; }

    // An address completed with "http://" when it has no scheme.
    static std::string CompleteAddress(const std::string& address);

protected:
    void PreSubclassWindow() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    struct PageCall {
        std::string name;
        std::vector<std::string> arguments;
    };
    // Why a page call was not delivered.
    enum class DropReason { NothingNavigated, PageNotReported, ConnectionClosed, LoadFailed, Count };
    // A main-frame load that failed and shows WebKit's error page.
    struct LoadFailure {
        std::string address;
        std::string error;
    };
    void AttachView();
    void ReleaseView();
    void SendPageCall(const PageCall& call);
    void DropPageCall(const std::string& name, DropReason reason);
    void ForgetLoad();
    void OnLoadChanged(int event);
    void OnLoadFailed(const char* address, const GError* error);

    WebKitWebView* m_view = nullptr;
    bool m_navigated = false;
    bool m_loaded = false;
    bool m_hasDocument = false;
    std::deque<PageCall> m_waiting;
    // Set from the failure until the next load starts; the error page's own load is not one.
    std::optional<LoadFailure> m_failure;
    bool m_errorPageToStart = false;
    // The load under way has committed its document (the view shows it).
    bool m_committed = false;
    // The load under way was cut short before its document was committed: its end leaves the view
    // showing the document before it, so the calls keep waiting.
    bool m_cutShort = false;
    // The reasons already logged for this document.
    std::bitset<static_cast<std::size_t>(DropReason::Count)> m_loggedDrops;
    std::function<void(const std::string&)> m_documentComplete;
};

// The three forms of calling a page function.
void CallPageFunction(CExplorer1& browser, const std::string& name);
void CallPageFunction(CExplorer1& browser, const std::string& name, const std::string& argument);
void CallPageFunction(CExplorer1& browser, const std::string& name, const std::string& first,
                      const std::string& second);
