// The browser control on a real X server, with pages from loopback HTTP servers: window.external
// calls and their conversions, which frames get the object, calls into page functions, keys, the
// context menu, and the page on screen inside a kit window.
#include "runtime/Log.h"
#include "tests/support/Stack.h"
#include "tests/support/XScreen.h"
#include "ui/core/Dialog.h"
#include "ui/core/Kit.h"
#include "ui/gtk/GtkDisplay.h"
#include "ui/web/CExplorer1.h"
#include "ui/web/ExternalDispatch.h"
#include "ui/web/ExternalServer.h"

#include <gtest/gtest.h>

#include <webkit2/webkit2.h>

#include <algorithm>
#include <fstream>
#include <functional>
// X11 last: its macros (None, Bool, Status) would break the headers above.
#include <gdk/gdkx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

using namespace melno;
using namespace std::chrono_literals;

namespace {

constexpr UINT kTimedDialogId = 9101;
// A new view's first page starts a WebKit web process of its own: 2 to 3 s on an idle machine, 5 to
// 10 s beside a busy loop per core, over 15 s with eight such tests at once beside them (a page of a
// running view loads in 0.1 s). A wait that includes it only guards against a hang.
constexpr auto kFirstPage = 120s;
constexpr UINT kPanelDialogId = 9102;
constexpr UINT kBrowserControlId = 1093;
constexpr COLORREF kFrameColour = RGB(200, 40, 40);

// A top-level kit window with a plain background and a browser child.
class Frame : public CWnd {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_ERASEBKGND) {
            CRect rect;
            GetClientRect(&rect);
            reinterpret_cast<CDC*>(wParam)->FillSolidRect(rect, kFrameColour);
            return TRUE;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

struct BrowserWindow {
    Frame frame;
    CExplorer1 browser;
    std::vector<std::string> completed;

    BrowserWindow(CPoint origin = {40, 40}, CSize size = {400, 300})
    {
        frame.Create(L"browser", WS_POPUP, CRect(origin, size), nullptr);
        browser.Create(L"", WS_CHILD | WS_VISIBLE, CRect(50, 50, size.cx - 50, size.cy - 50), &frame, 1093);
        browser.SetDocumentCompleteHandler([this](const std::string& url) { completed.push_back(url); });
        frame.ShowWindow(SW_SHOW);
    }
    ~BrowserWindow() { frame.DestroyWindow(); }
};

// Ends itself after a given time: a modal dialog a page's call keeps open.
class TimedDialog : public CDialog {
public:
    TimedDialog(UINT ms, std::function<void()> whileOpen) : CDialog(kTimedDialogId), m_ms(ms), m_whileOpen(std::move(whileOpen)) {}
    BOOL OnInitDialog() override
    {
        SetTimer(1, m_ms);
        if (m_whileOpen)
            m_whileOpen();
        return TRUE;
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_TIMER && wParam == 1) {
            KillTimer(1);
            EndDialog(IDOK);
            return 0;
        }
        return CDialog::WindowProc(message, wParam, lParam);
    }

private:
    UINT m_ms;
    std::function<void()> m_whileOpen;
};

test::Xvfb* s_xvfb = nullptr;
test::HttpRecorder* s_web = nullptr;   // the web host
test::HttpRecorder* s_signOn = nullptr; // the sign-on host
test::HttpRecorder* s_other = nullptr; // any other site
test::TempDir* s_logFolder = nullptr;   // the program's log of this run

// What pages reported through Note, in order.
std::vector<std::string> s_notes;
std::string s_stored;
bool s_modalOpen = false;
std::function<void()> s_whileModal;

void AddTestMethods()
{
    auto& dispatch = web::ExternalDispatch::Instance();
    dispatch.Add("Note", [](std::string text) { s_notes.push_back(text + (s_modalOpen ? " (modal open)" : "")); });
    dispatch.Add("Echo", [](std::string text) { return text; });
    dispatch.Add("Sum", [](int a, int b) { return std::to_string(a + b); });
    dispatch.Add("IsEven", [](int n) { return n % 2 == 0; });
    dispatch.Add("Json", [] { return std::string(R"({"items":["first","second"],"count":2})"); });
    dispatch.Add("Nothing", [] {});
    dispatch.Add("BrokenText", [] { return std::string("a\xFF" "b"); });
    dispatch.Add("Fail", []() -> std::string { throw web::ScriptError("the disk is full"); });
    dispatch.Add("Store", [](std::string text) { s_stored = text; });
    dispatch.Add("Load", [] { return s_stored; });
    dispatch.Add("RunModal", [](int ms) {
        s_modalOpen = true;
        TimedDialog dialog(static_cast<UINT>(ms), s_whileModal);
        INT_PTR result = dialog.DoModal();
        s_modalOpen = false;
        return std::string(result == IDOK ? "modal ended" : "modal failed");
    });
}

class BrowserTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        try {
            s_xvfb = new test::Xvfb;
            s_web = new test::HttpRecorder;
            s_signOn = new test::HttpRecorder;
            s_other = new test::HttpRecorder;
            s_logFolder = new test::TempDir("melno_browser_log");
        } catch (const std::exception& e) {
            FAIL() << "a peer did not start: " << e.what();
        }
        setenv("DISPLAY", s_xvfb->Display().c_str(), 1);
        setenv("MELNO_WEB_HOST", ("127.0.0.1:" + std::to_string(s_web->Port())).c_str(), 1);
        setenv("MELNO_SSO_HOST", ("127.0.0.1:" + std::to_string(s_signOn->Port())).c_str(), 1);
        ASSERT_TRUE(ui::gtk::Initialize(nullptr, nullptr));
        ui::DialogTemplates::Register({kTimedDialogId, CSize(120, 40), L"modal", WS_POPUP | WS_CAPTION, {}});
        ui::DialogTemplates::Register({kPanelDialogId, CSize(200, 150), L"panel", WS_POPUP,
                                       {{ui::DialogItemKind::Window, kBrowserControlId, L"", CRect(10, 10, 190, 140)}}});
        ASSERT_TRUE(OpenLogIn(s_logFolder->Path().string() + "/", (s_logFolder->Path() / "browser").string()));
        AddTestMethods();
        WritePages();
    }
    static void TearDownTestSuite()
    {
        CloseLog();
        delete s_logFolder;
        s_logFolder = nullptr;
        delete s_other;
        delete s_signOn;
        delete s_web;
        delete s_xvfb;
        s_other = s_signOn = s_web = nullptr;
        s_xvfb = nullptr;
    }
    void SetUp() override
    {
        s_notes.clear();
        s_whileModal = nullptr;
    }

    static void Page(test::HttpRecorder* server, const std::string& name, const std::string& body)
    {
        std::ofstream(server->Root() / name) << "<!doctype html><html><head><meta charset=\"utf-8\"></head><body>"
                                             << body << "</body></html>";
    }
    static std::string Url(test::HttpRecorder* server, const std::string& name) { return server->Url() + "/" + name; }
    static void WritePages();

    static bool WaitForNotes(std::size_t count, std::chrono::milliseconds bound = 15s)
    {
        return ui::Kit::RunUntil([&] { return s_notes.size() >= count; }, bound);
    }
    static bool HasNote(const std::string& note)
    {
        return std::find(s_notes.begin(), s_notes.end(), note) != s_notes.end();
    }
    static bool LogHas(const std::string& text) { return LogText().find(text) != std::string::npos; }
    static std::string LogText() { return test::ReadLogFile(s_logFolder->Path() / "log1.txt"); }
    static int Count(const std::string& text, const std::string& part)
    {
        int count = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
            ++count;
        return count;
    }
    static std::string Title(CExplorer1& browser)
    {
        const char* title = webkit_web_view_get_title(browser.WebView());
        return title ? title : "";
    }
    // Waits until the window has loaded the other site's catcher page at `address` and the page's
    // script has set its title (which reaches this process after the load's end).
    static bool CatcherWaits(BrowserWindow& window, const std::string& address, std::chrono::milliseconds bound)
    {
        const bool waiting = ui::Kit::RunUntil([&] {
            return !window.completed.empty() && window.completed.back() == address && Title(window.browser) == "waiting";
        }, bound);
        EXPECT_TRUE(waiting) << ::testing::PrintToString(window.completed) << " " << Title(window.browser);
        return waiting;
    }
    // Opens the web host's page that moves itself to the other site's catcher page, which then waits.
    static bool OpenPageThatLeaves(BrowserWindow& window)
    {
        window.browser.Navigate(Url(s_web, "leave.html"));
        return CatcherWaits(window, Url(s_other, "catcher.html"), kFirstPage);
    }
    static int RequestsFor(test::HttpRecorder* server, const std::string& path)
    {
        int count = 0;
        for (const auto& request : server->Requests())
            count += request.path == path;
        return count;
    }
    ::Display* X() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }
    // The toolkit's own X connection, waits running the UI.
    test::XScreen& Screen()
    {
        static test::XScreen screen(X(), [](const std::function<bool()>& done, std::chrono::milliseconds bound) {
            return ui::Kit::RunUntil(done, bound);
        });
        return screen;
    }
    std::uint32_t ScreenPixel(int x, int y) { return Screen().Pixel(x, y); }
    void Press(CPoint screen, unsigned button) { Screen().Press(screen.x, screen.y, button); }
    void Release(unsigned button) { Screen().Release(button); }
    void Click(CPoint screen, unsigned button) { Screen().Click(screen.x, screen.y, button); }
    void Key(KeySym symbol, KeySym modifier = 0) { Screen().Key(symbol, modifier); }
};

void BrowserTest::WritePages()
{
    // Every kind of result at once, and every kind of failure as an exception.
    Page(s_web, "calls.html", R"(<script>
        const x = window.external, out = {};
        function error(f) { try { f(); return 'no exception'; } catch (e) { return e.message; } }
        out.text = x.Echo('héllo 😀');
        out.bool = [x.IsEven(4), x.IsEven('3')];
        out.json = JSON.parse(x.Json()).items[1];
        out.sum = x.Sum('40', 2);
        out.numberAsText = x.Echo(1.5);
        out.none = typeof x.Nothing();
        out.unknown = typeof x.NoSuchMethod;
        out.missingArgument = error(() => x.Sum(1));
        out.extraArgument = error(() => x.Echo('a', 'b'));
        out.notANumber = error(() => x.Sum('forty', 2));
        out.nativeFailure = error(() => x.Fail());
        out.objects = [x.Echo({ toString() { return 'object text'; } }), x.Sum([5], 1)];
        out.throwingObject = error(() => x.Echo({ toString() { throw new Error('no text for you'); } }));
        out.loneSurrogate = x.Echo('a\uD800b') === 'a\uFFFDb';
        out.brokenNativeText = x.BrokenText() === 'a\uFFFDb';
        // A NUL would cut the text; 1 MiB of UTF-8 is the most one call carries.
        out.nul = error(() => x.Echo('a\0b'));
        out.mebibyte = x.Echo('m'.repeat(1048576)).length;
        out.overMebibyte = error(() => x.Echo('m'.repeat(1048577)));
        out.overInUtf8 = error(() => x.Echo('é'.repeat(600000)));
        out.overTogether = error(() => x.Sum('1'.repeat(600000), '1'.repeat(600000)));
        out.largeObject = error(() => x.Echo({ toString() { return 'o'.repeat(2000000); } }));
        x.Note(JSON.stringify(out));
    </script>)");

    // Frames of three origins report whether they see the object; a function kept from a frame
    // that then navigates elsewhere is refused.
    const std::string report = R"(<script>
        parent.postMessage((self.origin === 'null' ? 'opaque ' : '') + location.port + ':' + typeof window.external, '*');
    </script>)";
    Page(s_web, "child.html", report);
    Page(s_signOn, "child.html", report);
    Page(s_other, "child.html", report);
    Page(s_web, "frames.html",
         "<iframe id=same src='child.html'></iframe>"
         "<iframe src='" + Url(s_signOn, "child.html") + "'></iframe>"
         "<iframe src='" + Url(s_other, "child.html") + "'></iframe>" + R"(<script>
        const reports = [];
        let kept = null;
        addEventListener('message', (e) => {
            reports.push(e.data);
            if (reports.length === 3) {
                window.external.Note(reports.sort().join(' '));
                const same = document.getElementById('same');
                kept = same.contentWindow.external.Echo;
                same.src = ')" + Url(s_other, "child.html") + R"(';
            } else if (reports.length === 4) {
                try { kept('still mine?'); window.external.Note('kept: allowed'); }
                catch (error) { window.external.Note('kept: ' + error.message); }
            }
        });
    </script>)");
    Page(s_other, "top.html", "<script>document.title = 'external: ' + typeof window.external;</script>");

    // A sandboxed frame of the web host has an opaque origin: no object. A function kept from a
    // frame whose next document of the same address is sandboxed is refused.
    Page(s_web, "sandbox.html", R"(<iframe sandbox='allow-scripts' src='child.html'></iframe>
        <iframe id=later src='child.html'></iframe><script>
        const reports = [];
        let kept = null;
        addEventListener('message', (e) => {
            reports.push(e.data);
            if (reports.length === 2) {
                window.external.Note(reports.sort().join(' '));
                const later = document.getElementById('later');
                kept = later.contentWindow.external.Echo;
                later.sandbox = 'allow-scripts';
                later.src = 'child.html?again';
            } else if (reports.length === 3) {
                window.external.Note('now: ' + e.data);
                try { kept('still mine?'); window.external.Note('kept: allowed'); }
                catch (error) { window.external.Note('kept: ' + error.message); }
            }
        });
    </script>)");

    // A page of the web host that sends itself to another site, which would gladly take the data.
    Page(s_web, "leave.html", "<script>location.replace('" + Url(s_other, "catcher.html") + "');</script>");
    Page(s_other, "catcher.html", R"(<script>
        function receive(text) { document.title = 'caught: ' + text; }
        document.title = 'waiting';
    </script>)");

    // A function kept from a frame called a thousand times once the frame shows a page of another
    // site, and a thousand times more once it shows a second one.
    Page(s_web, "kept.html", "<iframe id=frame src='child.html'></iframe><script>const other = '" + s_other->Url() +
                                 R"(';
        let kept = null, reports = 0;
        function refusals() {
            let refused = 0;
            for (let i = 0; i < 1000; ++i)
                try { kept('again'); } catch (error) { refused += error.message === 'Permission denied'; }
            return refused;
        }
        addEventListener('message', () => {
            const frame = document.getElementById('frame');
            if (++reports === 1) {
                kept = frame.contentWindow.external.Echo;
                frame.src = other + '/child.html?first';
            } else if (reports === 2) {
                window.external.Note('first: ' + refusals());
                frame.src = other + '/child.html?second';
            } else if (reports === 3) {
                window.external.Note('second: ' + refusals());
            }
        });
    </script>)");

    // Native calls into the page.
    const std::string receiver = R"(<script>
        function receive() {
            window.external.Note('receive:' + arguments.length);
            for (const a of arguments) window.external.Note(a);
        }
        function none() { window.external.Note('none:' + arguments.length); }
    </script>)";
    Page(s_web, "receiver.html", receiver);
    // The same, where the page shown before sends itself (its answer held while the test looks),
    // and a page whose answer never comes in time.
    Page(s_web, "newer.html", receiver);
    Page(s_web, "first.html", receiver);

    // A page shown before a navigation that a newer one cuts short.
    Page(s_web, "before.html", "<script>function receive(text) { window.external.Note('before: ' + text); }</script>");
    // No HTTP client parses this status line: the load fails.
    s_web->SetResponse("/garbage.html", 1000, "<p>not a page</p>", "text/html");

    Page(s_web, "modal.html", "<script>window.external.Note('modal: ' + window.external.RunModal(31000));</script>");
    Page(s_web, "echo.html", "<script>window.external.Note('echo: ' + window.external.Echo('served'));</script>");
    Page(s_web, "store.html", "<script>window.external.Store('kept by view one'); window.external.Note('stored');</script>");
    Page(s_signOn, "load.html", "<script>window.external.Note('loaded: ' + window.external.Load());</script>");

    Page(s_web, "keys.html", R"(<p>keys</p><script>
        window.external.Note('page loaded');
        addEventListener('keydown', (e) => window.external.Note('key ' + e.key + (e.ctrlKey ? ' with ctrl' : '')));
        addEventListener('contextmenu', () => window.external.Note('contextmenu'));
        addEventListener('mousedown', (e) => e.button === 0 && window.external.Note('clicked'));
    </script>)");
    Page(s_web, "colour.html", "<style>html,body{margin:0;height:100%;background:#2060a0}</style>");

}

TEST_F(BrowserTest, PageCallsMethodsAndUsesTextBoolAndJsonResults)
{
    BrowserWindow window;
    window.browser.Navigate(Url(s_web, "calls.html"));
    ASSERT_TRUE(WaitForNotes(1, kFirstPage));
    EXPECT_EQ(s_notes[0], R"({"text":"héllo 😀","bool":[true,false],"json":"second","sum":"42","numberAsText":"1.5",)"
                          R"("none":"undefined","unknown":"undefined","missingArgument":"Wrong number of arguments",)"
                          R"("extraArgument":"Wrong number of arguments","notANumber":"Type mismatch",)"
                          R"("nativeFailure":"the disk is full","objects":["object text","6"],)"
                          R"("throwingObject":"no text for you","loneSurrogate":true,"brokenNativeText":true,)"
                          R"("nul":"Argument holds a NUL character","mebibyte":1048576,)"
                          R"("overMebibyte":"Argument too large","overInUtf8":"Argument too large",)"
                          R"("overTogether":"Argument too large","largeObject":"Argument too large"})");
}

TEST_F(BrowserTest, OnlyFramesOfTheWebAndSignOnHostsGetTheObject)
{
    BrowserWindow window;
    window.browser.Navigate(Url(s_web, "frames.html"));
    ASSERT_TRUE(WaitForNotes(2, kFirstPage)) << ::testing::PrintToString(s_notes);
    std::string web = std::to_string(s_web->Port()), signOn = std::to_string(s_signOn->Port()),
                other = std::to_string(s_other->Port());
    std::vector<std::string> reports{web + ":object", signOn + ":object", other + ":undefined"};
    std::sort(reports.begin(), reports.end());
    EXPECT_EQ(s_notes[0], reports[0] + " " + reports[1] + " " + reports[2]);
    EXPECT_EQ(s_notes[1], "kept: Permission denied");

    BrowserWindow elsewhere;
    elsewhere.browser.Navigate(Url(s_other, "top.html"));
    ASSERT_TRUE(ui::Kit::RunUntil([&] { return !Title(elsewhere.browser).empty(); }, kFirstPage));
    EXPECT_EQ(Title(elsewhere.browser), "external: undefined");
}

TEST_F(BrowserTest, ASandboxedFrameOfTheWebHostGetsNoObjectAndAKeptFunctionIsRefused)
{
    BrowserWindow window;
    window.browser.Navigate(Url(s_web, "sandbox.html"));
    ASSERT_TRUE(WaitForNotes(3, kFirstPage)) << ::testing::PrintToString(s_notes);
    const std::string web = std::to_string(s_web->Port());
    EXPECT_EQ(s_notes, (std::vector<std::string>{web + ":object opaque " + web + ":undefined",
                                                 "now: opaque " + web + ":undefined", "kept: Permission denied"}));
}

TEST_F(BrowserTest, APageThatHasMovedToAnotherOriginGetsNoPageCall)
{
    BrowserWindow window;
    ASSERT_TRUE(OpenPageThatLeaves(window));
    CallPageFunction(window.browser, "receive", "the user's friends");
    ui::Kit::RunUntil([&] { return Title(window.browser) != "waiting" || LogHas("page function receive not delivered"); }, 15s);
    EXPECT_EQ(Title(window.browser), "waiting");
    EXPECT_TRUE(LogHas("page function receive not delivered: the page is now of http://127.0.0.1:" +
                       std::to_string(s_other->Port()) + ", outside the allowed hosts"));
}

// A page of another site called in a loop (the program's calls refused in its web process) and a
// frame of another site calling a kept function in a loop each log one line per document.
TEST_F(BrowserTest, RefusedCallsIntoAPageOfAnotherSiteAreLoggedOncePerDocument)
{
    BrowserWindow window;
    ASSERT_TRUE(OpenPageThatLeaves(window));
    // A view of the same web process: a call to it follows the calls before it on their one
    // connection, and says when they have all been refused.
    auto* marker = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new_with_related_view(window.browser.WebView())));
    webkit_web_view_load_uri(marker, Url(s_web, "receiver.html").c_str());
    const std::uint64_t markerPage = webkit_web_view_get_page_id(marker);
    auto& server = web::ExternalServer::Instance();
    const auto callsRefused = [&](const std::string& document) {
        for (int i = 0; i < 1000; ++i)
            CallPageFunction(window.browser, "receive", "the user's friends");
        s_notes.clear();
        EXPECT_EQ(server.CallPageFunction(markerPage, "receive", {"after " + document}), web::PageCallResult::Sent);
        return WaitForNotes(2) && s_notes.back() == "after " + document;
    };
    ASSERT_TRUE(ui::Kit::RunUntil([&] { return !webkit_web_view_is_loading(marker); }, 15s));
    const std::string line = "page function receive not delivered: the page is now of " + s_other->Url() +
                             ", outside the allowed hosts";
    const std::size_t mark = LogText().size();
    ASSERT_TRUE(callsRefused("the first document")) << ::testing::PrintToString(s_notes);
    EXPECT_EQ(Count(LogText().substr(mark), line), 1);
    window.browser.Navigate(Url(s_other, "catcher.html?again"));
    ASSERT_TRUE(CatcherWaits(window, Url(s_other, "catcher.html?again"), 15s));
    ASSERT_TRUE(callsRefused("the second document")) << ::testing::PrintToString(s_notes);
    EXPECT_EQ(Count(LogText().substr(mark), line), 2);
    EXPECT_EQ(Title(window.browser), "waiting");
    g_object_unref(marker);
}

TEST_F(BrowserTest, RefusedCallsOfAFrameNowOfAnotherSiteAreLoggedOncePerDocument)
{
    BrowserWindow window;
    const std::size_t mark = LogText().size();
    window.browser.Navigate(Url(s_web, "kept.html"));
    // Each note comes after the thousand calls before it.
    ASSERT_TRUE(WaitForNotes(2, kFirstPage)) << ::testing::PrintToString(s_notes);
    EXPECT_EQ(s_notes, (std::vector<std::string>{"first: 1000", "second: 1000"}));
    EXPECT_EQ(Count(LogText().substr(mark), "refused Echo from a page of " + s_other->Url() + ", outside the allowed hosts"), 2);
}

TEST_F(BrowserTest, PageFunctionsGetTheirArgumentsAsValuesInOrder)
{
    const std::string awkward = "It's \"quoted\" </script><script>window.external.Note('injected')</script> "
                                "back\\slash \\' \\u0041 ${x} \xE2\x80\xA8 😀";
    BrowserWindow window;
    // Made before the page has loaded: they wait for it.
    CallPageFunction(window.browser, "receive", awkward);
    EXPECT_TRUE(s_notes.empty());
    window.browser.Navigate(Url(s_web, "receiver.html"));
    CallPageFunction(window.browser, "receive", awkward);
    CallPageFunction(window.browser, "notDefinedByThePage", "ignored");
    CallPageFunction(window.browser, "receive", "first", "second");
    CallPageFunction(window.browser, "none");
    ASSERT_TRUE(WaitForNotes(6, kFirstPage)) << ::testing::PrintToString(s_notes);
    ASSERT_TRUE(ui::Kit::RunUntil([&] { return !window.completed.empty(); }, 15s));
    // After the load: straight to the page, still in order.
    CallPageFunction(window.browser, "receive", "third", "broken \xFF text");
    CallPageFunction(window.browser, "none");
    ASSERT_TRUE(WaitForNotes(10)) << ::testing::PrintToString(s_notes);
    EXPECT_EQ(s_notes, (std::vector<std::string>{"receive:1", awkward, "receive:2", "first", "second", "none:0",
                                                 "receive:2", "third", "broken \uFFFD text", "none:0"}));
}

TEST_F(BrowserTest, ACallBeforeAnyNavigationIsLoggedOnce)
{
    BrowserWindow window;
    const std::size_t mark = LogText().size();
    for (int i = 0; i < 20; ++i)
        CallPageFunction(window.browser, "initFriends", "[]");
    CallPageFunction(window.browser, "getMsg", "{}");
    const std::string added = LogText().substr(mark);
    EXPECT_EQ(Count(added, "page call "), 1) << added;
    EXPECT_NE(added.find("page call initFriends not delivered: nothing has been navigated to\r\n"), std::string::npos)
        << added;
}

TEST_F(BrowserTest, CallsForAPageThatFailedToLoadAreDroppedAndLoggedOnceUntilTheNextLoad)
{
    test::LoopbackPort refusing(test::LoopbackPort::Kind::Refusing);
    struct Case {
        const char* what;
        std::string address; // fails to load; its query is not for the log
        const char* error;    // in the reason the log gives
    };
    const Case cases[] = {
        {"a port where nothing listens", "http://" + refusing.Address() + "/lesson.html?ticket=ST-secret", "Connection refused"},
        {"an answer of the web host that is no HTTP", Url(s_web, "garbage.html?ticket=ST-secret"),
         "Could not parse HTTP response"},
    };
    // One view through both: each failure is a document of its own, and the good page after each
    // gets its calls.
    BrowserWindow window;
    for (const Case& failure : cases) {
        SCOPED_TRACE(failure.what);
        s_notes.clear();
        window.completed.clear();
        const std::size_t mark = LogText().size();
        window.browser.Navigate(failure.address);
        for (int i = 0; i < 50; ++i)
            CallPageFunction(window.browser, "receive", "made while the page loaded");
        // The failed load finishes, then WebKit's error page at the failed address.
        ASSERT_TRUE(ui::Kit::RunUntil(
            [&] { return window.completed.size() >= 2 && window.completed.back() == failure.address; }, kFirstPage))
            << ::testing::PrintToString(window.completed);
        for (int i = 0; i < 50; ++i)
            CallPageFunction(window.browser, "receive", "made while the error page showed");
        // Calls sent to the error page would reach its web process before this one reaches the
        // next page's.
        window.browser.Navigate(Url(s_web, "receiver.html"));
        CallPageFunction(window.browser, "receive", "made for the next page");
        EXPECT_TRUE(WaitForNotes(2));
        EXPECT_EQ(s_notes, (std::vector<std::string>{"receive:1", "made for the next page"}));

        const std::string added = LogText().substr(mark);
        const std::string address = failure.address.substr(0, failure.address.find('?'));
        EXPECT_EQ(Count(added, "page call "), 1) << added;
        EXPECT_NE(added.find("page call receive not delivered to " + address + ": the page failed to load ("),
                  std::string::npos)
            << added;
        EXPECT_NE(added.find(failure.error), std::string::npos) << added;
        EXPECT_EQ(added.find("ST-secret"), std::string::npos) << added;
        // What the error page's web process refuses, as a page of no allowed host.
        EXPECT_EQ(added.find("page function receive not delivered"), std::string::npos) << added;
    }
}

TEST_F(BrowserTest, CallsQueuedWhenANavigationCutsALoadShortReachTheNewPage)
{
    test::LoopbackPort silent(test::LoopbackPort::Kind::Silent);
    for (bool pageBefore : {true, false}) {
        SCOPED_TRACE(pageBefore ? "a page shown before" : "nothing shown before");
        s_notes.clear();
        int starts = 0;
        BrowserWindow window;
        if (pageBefore) {
            window.browser.Navigate(Url(s_web, "before.html"));
            ASSERT_TRUE(ui::Kit::RunUntil([&] { return window.completed.size() == 1; }, kFirstPage));
        }
        g_signal_connect(window.browser.WebView(), "load-changed",
                         G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer count) {
                             *static_cast<int*>(count) += event == WEBKIT_LOAD_STARTED;
                         }),
                         &starts);
        // Its request is never answered: the load lasts until the next navigation cuts it short.
        window.browser.Navigate("http://" + silent.Address() + "/never-answered.html");
        CallPageFunction(window.browser, "receive", "made while the first load waited");
        ASSERT_TRUE(ui::Kit::RunUntil([&] { return starts == 1; }, kFirstPage));
        window.browser.Navigate(Url(s_web, "receiver.html"));
        CallPageFunction(window.browser, "receive", "made for the new page");
        EXPECT_TRUE(WaitForNotes(4));
        EXPECT_EQ(s_notes, (std::vector<std::string>{"receive:1", "made while the first load waited", "receive:1",
                                                     "made for the new page"}));
    }
}

// A load of the web host cut short before its document was shown, by no navigation of the
// program's: WebKit finishes it while the view is not loading yet (the page's own navigation starts
// after) or at all (a stop), still showing the page before, which the calls made meanwhile are not
// for. They go to the next page.
TEST_F(BrowserTest, CallsQueuedWhenThePageShownOrAStopCutsALoadShortReachTheNextPage)
{
    const std::string newer = Url(s_web, "newer.html");
    struct Case {
        const char* what;
        // Cuts the held load short.
        std::function<void(CExplorer1&)> cutShort;
        // Whether the program navigates to the next page (newer.html) itself, after the cut.
        bool programNavigatesNext;
    };
    const Case cases[] = {
        {"the page shown navigates itself",
         [&](CExplorer1& browser) {
             const std::string script = "location.href = '" + newer + "';";
             webkit_web_view_evaluate_javascript(browser.WebView(), script.c_str(), -1, nullptr, nullptr, nullptr,
                                                 nullptr, nullptr);
         },
         false},
        {"a stop, then the program's navigation",
         [](CExplorer1& browser) { webkit_web_view_stop_loading(browser.WebView()); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_notes.clear();
        struct Loads {
            int starts = 0;
            int finishes = 0;
        } loads;
        BrowserWindow window;
        window.browser.Navigate(Url(s_web, "before.html"));
        ASSERT_TRUE(ui::Kit::RunUntil([&] { return window.completed.size() == 1; }, kFirstPage));
        g_signal_connect(window.browser.WebView(), "load-changed",
                         G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                             auto* counts = static_cast<Loads*>(data);
                             counts->starts += event == WEBKIT_LOAD_STARTED;
                             counts->finishes += event == WEBKIT_LOAD_FINISHED;
                         }),
                         &loads);
        // The first load is never answered; the next page's answer waits until the test has looked
        // at the page before.
        const std::string first = s_web->Hold("/first.html"), next = s_web->Hold("/newer.html");
        window.browser.Navigate(Url(s_web, "first.html"));
        CallPageFunction(window.browser, "receive", "made while the first load waited");
        ASSERT_TRUE(ui::Kit::RunUntil([&] { return loads.starts == 1; }, 15s));
        c.cutShort(window.browser);
        // The cut-short load finishes before the next load starts.
        ASSERT_TRUE(ui::Kit::RunUntil([&] { return loads.finishes == 1; }, 15s));
        if (c.programNavigatesNext)
            window.browser.Navigate(newer);
        ASSERT_TRUE(ui::Kit::RunUntil([&] { return loads.starts == 2; }, 15s));
        // Whatever the view released at the cut is on its way to the page before, ahead of this
        // call on the same connection.
        const std::uint64_t page = webkit_web_view_get_page_id(window.browser.WebView());
        ASSERT_EQ(web::ExternalServer::Instance().CallPageFunction(page, "receive", {"sent straight to the page before"}),
                  web::PageCallResult::Sent);
        ASSERT_TRUE(WaitForNotes(1));
        EXPECT_EQ(s_notes, (std::vector<std::string>{"before: sent straight to the page before"}));
        CallPageFunction(window.browser, "receive", "made while the next page was held");
        s_web->Release(next);
        EXPECT_TRUE(WaitForNotes(5)) << ::testing::PrintToString(s_notes);
        EXPECT_EQ(s_notes, (std::vector<std::string>{"before: sent straight to the page before", "receive:1",
                                                     "made while the first load waited", "receive:1",
                                                     "made while the next page was held"}));
        EXPECT_TRUE(ui::Kit::RunUntil([&] { return window.completed.back() == newer; }, 15s))
            << ::testing::PrintToString(window.completed);
        s_web->Release(first);
    }
}

TEST_F(BrowserTest, CallsToAPageWhoseWebProcessEndedAreLoggedOnce)
{
    BrowserWindow window;
    window.browser.Navigate(Url(s_web, "receiver.html"));
    ASSERT_TRUE(ui::Kit::RunUntil([&] { return !window.completed.empty(); }, kFirstPage));
    webkit_web_view_terminate_web_process(window.browser.WebView());
    // The bridge stops sending once the web process's connection has closed.
    auto& server = web::ExternalServer::Instance();
    const std::uint64_t page = webkit_web_view_get_page_id(window.browser.WebView());
    web::PageCallResult result = web::PageCallResult::Sent;
    ASSERT_TRUE(ui::Kit::RunUntil(
        [&] { return (result = server.CallPageFunction(page, "none", {})) != web::PageCallResult::Sent; }, 15s));
    const std::size_t mark = LogText().size();
    for (int i = 0; i < 20; ++i)
        CallPageFunction(window.browser, "receive", "made after its web process ended");
    const std::string added = LogText().substr(mark);
    const std::string reason = result == web::PageCallResult::ConnectionClosed ? "the page's connection is closed"
                                                                               : "no web process has reported the page";
    EXPECT_EQ(Count(added, "page call "), 1) << added;
    // The view names no address once its web process has gone.
    EXPECT_NE(added.find("page call receive not delivered"), std::string::npos) << added;
    EXPECT_NE(added.find(": " + reason + "\r\n"), std::string::npos) << added;
}

TEST_F(BrowserTest, ACallRunningANestedModalLoopForOverThirtySecondsGetsItsAnswer)
{
    BrowserWindow first;
    BrowserWindow second({460, 40});
    // The second view's web process runs before the dialog opens: its next page takes a moment.
    second.browser.Navigate(Url(s_web, "colour.html"));
    ASSERT_TRUE(ui::Kit::RunUntil([&] { return !second.completed.empty(); }, kFirstPage));
    // While the first page's call keeps the dialog open, the second page's calls are served.
    s_whileModal = [&] { second.browser.Navigate(Url(s_web, "echo.html")); };
    first.browser.Navigate(Url(s_web, "modal.html"));
    ASSERT_TRUE(WaitForNotes(2, kFirstPage + 60s)) << ::testing::PrintToString(s_notes);
    EXPECT_EQ(s_notes, (std::vector<std::string>{"echo: served (modal open)", "modal: modal ended"}));
}

TEST_F(BrowserTest, TwoViewsShareTheOneObject)
{
    BrowserWindow first;
    // The second is a panel's template control bound to the browser class, as the room's panels do.
    CDialog panel;
    ASSERT_TRUE(panel.Create(kPanelDialogId));
    CExplorer1 second;
    ASSERT_TRUE(second.SubclassDlgItem(kBrowserControlId, &panel));
    panel.ShowWindow(SW_SHOW);
    first.browser.Navigate(Url(s_web, "store.html"));
    ASSERT_TRUE(WaitForNotes(1, kFirstPage));
    second.Navigate(Url(s_signOn, "load.html"));
    ASSERT_TRUE(WaitForNotes(2, kFirstPage));
    EXPECT_EQ(s_notes[1], "loaded: kept by view one");
    panel.DestroyWindow();
}

TEST_F(BrowserTest, NoContextMenuAndNoRefreshKeyButOtherKeysReachThePage)
{
    static int s_menus = 0;
    s_menus = 0;
    gpointer viewClass = g_type_class_ref(WEBKIT_TYPE_WEB_VIEW); // its signals exist once the class does
    guint signal = g_signal_lookup("context-menu", WEBKIT_TYPE_WEB_VIEW);
    ASSERT_NE(signal, 0u);
    gulong hook = g_signal_add_emission_hook(
        signal, 0, [](GSignalInvocationHint*, guint, const GValue*, gpointer) -> gboolean { return ++s_menus, TRUE; },
        nullptr, nullptr);

    const CPoint origin{40, 40};
    BrowserWindow window(origin);
    window.browser.Navigate(Url(s_web, "keys.html"));
    ASSERT_TRUE(WaitForNotes(1, kFirstPage));
    ASSERT_TRUE(ui::Kit::RunUntil([&] { return !window.completed.empty(); }, 15s));
    const CPoint inside = origin + CPoint(200, 150);
    Click(inside, 1); // gives the page the keyboard
    ASSERT_TRUE(ui::Kit::RunUntil([] { return HasNote("clicked"); }, 15s)) << ::testing::PrintToString(s_notes);

    Key(XK_F5);
    Key(XK_x);
    ASSERT_TRUE(ui::Kit::RunUntil([] { return HasNote("key x"); }, 15s)) << ::testing::PrintToString(s_notes);
    Key(XK_c, XK_Control_L);
    ASSERT_TRUE(ui::Kit::RunUntil([] { return HasNote("key c with ctrl"); }, 15s)) << ::testing::PrintToString(s_notes);
    EXPECT_FALSE(HasNote("key F5"));
    EXPECT_EQ(std::count(s_notes.begin(), s_notes.end(), "page loaded"), 1);
    EXPECT_EQ(RequestsFor(s_web, "/keys.html"), 1);

    // Held down, as a user does while a menu would open.
    Press(inside, 3);
    bool asked = ui::Kit::RunUntil([] { return HasNote("contextmenu") && s_menus == 1; }, 15s);
    Release(3);
    ASSERT_TRUE(asked) << s_menus << " " << ::testing::PrintToString(s_notes);
    ui::Kit::ProcessPendingMessages();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    GList* windows = gtk_window_list_toplevels();
    int shownPopups = 0;
    for (GList* item = windows; item; item = item->next) {
        GtkWindow* top = GTK_WINDOW(item->data);
        shownPopups += gtk_window_get_window_type(top) == GTK_WINDOW_POPUP && gtk_widget_get_visible(GTK_WIDGET(top));
    }
    g_list_free(windows);
    EXPECT_EQ(shownPopups, 0);
    g_signal_remove_emission_hook(signal, hook);
    g_type_class_unref(viewClass);
}

TEST_F(BrowserTest, AViewUnderAModalLoopTakesNoClick)
{
    const CPoint origin{40, 40};
    BrowserWindow window(origin);
    window.browser.Navigate(Url(s_web, "colour.html"));
    ASSERT_TRUE(ui::Kit::RunUntil([&] { return !window.completed.empty(); }, kFirstPage));
    // The presses the view itself receives.
    int viewPresses = 0;
    g_signal_connect(window.browser.WebView(), "button-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer count) -> gboolean {
                         ++*static_cast<int*>(count);
                         return FALSE;
                     }),
                     &viewPresses);
    // A plain kit window run modally beside the browser's frame, which it owns.
    class Panel : public Frame {
    public:
        int presses = 0;
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
        {
            presses += message == WM_LBUTTONDOWN;
            return Frame::WindowProc(message, wParam, lParam);
        }
    } panel;
    ASSERT_TRUE(panel.Create(L"panel", WS_POPUP | WS_VISIBLE, CRect(500, 40, 600, 140), &window.frame));
    const CPoint inside = origin + CPoint(200, 150), onPanel(550, 90);
    ASSERT_TRUE(ui::Kit::RunUntil([&] { return ScreenPixel(onPanel.x, onPanel.y) == 0xc82828u; }, 15s));
    int pressesUnderLoop = -1;
    ui::Kit::PostTask(panel.m_hWnd, [&] {
        Click(inside, 1);
        // Once the panel has the click after it, the view has had its click too.
        Click(onPanel, 1);
        ui::Kit::RunUntil([&] { return panel.presses == 1; }, 15s);
        pressesUnderLoop = viewPresses;
        panel.EndModalLoop(IDOK);
    });
    EXPECT_EQ(panel.RunModalLoop(), IDOK);
    EXPECT_EQ(panel.presses, 1);
    EXPECT_EQ(pressesUnderLoop, 0);
    // Enabled again, the view takes the click.
    Click(inside, 1);
    EXPECT_TRUE(ui::Kit::RunUntil([&] { return viewPresses == 1; }, 15s));
}

TEST_F(BrowserTest, ThePageShowsInsideTheKitWindow)
{
    const CPoint origin{100, 80};
    BrowserWindow window(origin, {400, 300});
    // Without a scheme the address is completed with http://.
    std::string address = Url(s_web, "colour.html").substr(std::string("http://").size());
    window.browser.Navigate(address);
    ASSERT_TRUE(ui::Kit::RunUntil([&] { return !window.completed.empty(); }, kFirstPage));
    EXPECT_EQ(window.completed[0], Url(s_web, "colour.html"));
    EXPECT_TRUE(ui::Kit::RunUntil([&] { return ScreenPixel(origin.x + 200, origin.y + 150) == 0x2060a0; }, 15s))
        << std::hex << ScreenPixel(origin.x + 200, origin.y + 150);
    // The kit window's own background around the browser child.
    EXPECT_EQ(ScreenPixel(origin.x + 20, origin.y + 20), 0xc82828u);
    EXPECT_EQ(ScreenPixel(origin.x + 200, origin.y + 150), 0x2060a0u);
}

} // namespace
