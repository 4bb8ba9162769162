// The live room's side panels without a display: where the header, its buttons and the browser
// lie, what the header's buttons do, and how the chat panel is reached (its window name, its
// hand-raising handler, the page calls its messages make).
#include "classroom/chat/ChatPanels.h"

#include "im/inclass/SpeakerControl.h"
#include "im/xmpp/CXMPPClient.h"
#include "im/xmpp/XmppTypes.h"
#include "resources/ProgramResources.h"
#include "runtime/Registry.h"
#include "services/storage/TRoomSession.h"
#include "ui/core/Kit.h"

#include <gtest/gtest.h>

using namespace melno::ui;

namespace {

using Call = std::pair<std::string, std::vector<std::string>>;

// The chat panel with its page calls recorded instead of made.
class RecordingChatDialog : public TChatDialog {
public:
    // Records each call in order instead of reaching the page, so a test can compare the exact
    // script functions and arguments that a message or a button press leads to.
    void CallPage(const std::string& name, const std::vector<std::string>& arguments) override
    {
        calls.emplace_back(name, arguments);
    }
    // Notes each non-client left press with its hit-test code and point, then passes every message
    // on unchanged. The panel behaves as usual, and the drag test can see whether a press on the
    // header reached the panel as a caption press.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_NCLBUTTONDOWN)
            dragStarts.emplace_back(wParam, CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
        return TChatDialog::WindowProc(message, wParam, lParam);
    }
    std::vector<Call> calls;
    std::vector<std::pair<WPARAM, CPoint>> dragStarts;
};

// A child's rectangle in its parent's client coordinates.
CRect PlaceOf(const CWnd& child)
{
    // GetWindowRect gives screen coordinates; converting through the parent makes the result
    // comparable with layout rectangles such as (0, 0, width, 40), wherever the panel sits on
    // screen.
    CRect rect;
    child.GetWindowRect(&rect);
    child.GetParent()->ScreenToClient(&rect);
    return rect;
}

// Handlers post to the panel and layouts may be queued, so each step runs the pending messages
// before anything is checked.
void Pump() { Kit::ProcessPendingMessages(); }

// A left click at a point of a top-level window's client area.
void ClickAt(HWND top, CPoint at)
{
    // Move, press and release at one point make a full click, and the pump afterwards lets the
    // button's notification run before the caller looks at the result.
    Kit::InjectMouse(top, {MouseAction::Move, MouseButton::Left, at});
    Kit::InjectMouse(top, {MouseAction::Press, MouseButton::Left, at});
    Kit::InjectMouse(top, {MouseAction::Release, MouseButton::Left, at});
    Pump();
}

class ChatPanels : public ::testing::Test {
protected:
    // Registered once for the whole suite, before any panel is created from its dialog template.
    static void SetUpTestSuite() { melno::resources::RegisterProgramResources(); }
    void SetUp() override
    {
        TRoomSession& session = TRoomSession::Instance();
        // lesson-group is also the origin room that Dispatch gives every message, so the handler
        // sees messages of the lesson it was made for.
        session.EnterLiveRoom("lesson-group", "101", "201", "teacher", 1, "teacher");
        // The frame is a visible pop-up, so it is itself the top-level window that owns the
        // panels; panels are local to each test and are destroyed before TearDown destroys the
        // frame.
        ASSERT_TRUE(frame.Create(L"frame", WS_POPUP | WS_VISIBLE, CRect(0, 0, 1000, 700), nullptr));
    }
    void TearDown() override { frame.DestroyWindow(); }

    // Dispatches an in-class message of `msgtype` as the receive thread does, then runs the posts.
    static bool Dispatch(unsigned char msgtype, std::string payload)
    {
        // The payload is wrapped in place with its type, and DispatchToHandlers reports whether a
        // registered handler took it; the pump then delivers what the handler posted, where the
        // page calls are recorded.
        CXMPPClient::WrapBody(payload, msgtype);
        ImMessageOrigin origin;
        origin.room = "lesson-group";
        const bool taken = CXMPPClient::Instance().DispatchToHandlers(false, payload, origin);
        Pump();
        return taken;
    }

    CWnd frame;
};

TEST_F(ChatPanels, HeaderOnTopAtFullWidthAndBrowserBelowAtEverySize)
{
    RecordingChatDialog chatPanel;
    TExchangeDialog exchange;
    ASSERT_TRUE(chatPanel.Create(&frame));
    ASSERT_TRUE(exchange.Create(&frame));
    // Pop-ups owned by the frame, headers their children.
    EXPECT_TRUE(Kit::IsTopLevel(chatPanel.m_hWnd));
    EXPECT_EQ(chatPanel.m_header.GetParent(), &chatPanel);
    EXPECT_EQ(exchange.m_header.GetParent(), &exchange);

    // 260x41 leaves the browser one pixel tall (40 to 41); every button but hide keeps its x at
    // each width, and hide follows the right edge.
    for (const CSize size : {CSize(300, 600), CSize(260, 41), CSize(420, 900)}) {
        SCOPED_TRACE(testing::Message() << size.cx << "x" << size.cy);
        chatPanel.MoveWindow(700, 0, size.cx, size.cy);
        exchange.MoveWindow(0, 0, size.cx, size.cy);
        Pump();
        for (TWebPanelDialog* panel : {static_cast<TWebPanelDialog*>(&chatPanel), static_cast<TWebPanelDialog*>(&exchange)}) {
            // The two panels declare different header types, so the header is chosen by which
            // panel is being checked.
            CWnd& header = panel == &chatPanel ? static_cast<CWnd&>(chatPanel.m_header) : exchange.m_header;
            EXPECT_EQ(PlaceOf(header), CRect(0, 0, size.cx, 40));
            EXPECT_TRUE(header.GetStyle() & WS_VISIBLE) << "shown by the layout";
            EXPECT_EQ(PlaceOf(panel->m_browser), CRect(0, 40, size.cx, size.cy));
        }
        EXPECT_EQ(PlaceOf(chatPanel.m_header.m_hide), CRect(size.cx - 40, 0, size.cx, 40));
        // Discussion starts at 40 and is 80 wide, ending at 120; the online list runs from 140 to
        // 220, both fixed at any width.
        EXPECT_EQ(PlaceOf(chatPanel.m_header.m_discussion), CRect(40, 0, 120, 40));
        EXPECT_EQ(PlaceOf(chatPanel.m_header.m_online), CRect(140, 0, 220, 40));
        EXPECT_EQ(PlaceOf(exchange.m_header.m_hide), CRect(size.cx - 40, 0, size.cx, 40));
    }
    // Backgrounds: the panel's below the browser's place is covered; the header's between buttons.
    chatPanel.ShowWindow(SW_SHOW);
    Kit::PaintAll();
    // (30, 20) lies in the header left of the discussion button, so only the header background
    // shows there. COLORREF keeps blue in its high byte, so 0xB2704D reads back as RGB 0x4D70B2,
    // and the mask drops the byte above the colour.
    EXPECT_EQ(Kit::PixelAt(chatPanel.m_hWnd, 30, 20) & 0xFFFFFF, 0x4D70B2u) << "header colour 0xB2704D as RGB";
    EXPECT_EQ(chatPanel.m_header.m_hide.m_fillColours, (std::array<COLORREF, 4>{0xC07348, 0xDC8757, 0xDC8757, 0xC07348}));
}

TEST_F(ChatPanels, HeaderButtonsHideThePanelAndSwitchThePage)
{
    RecordingChatDialog chatPanel;
    TExchangeDialog exchange;
    ASSERT_TRUE(chatPanel.Create(&frame));
    ASSERT_TRUE(exchange.Create(&frame));
    chatPanel.MoveWindow(700, 0, 300, 600);
    exchange.MoveWindow(0, 0, 300, 600);
    chatPanel.ShowWindow(SW_SHOW);
    exchange.ShowWindow(SW_SHOW);
    Pump();

    // With the panel 300 wide, x 80 falls in discussion (40 to 120), x 180 in online (140 to 220)
    // and, below, x 280 in hide (260 to 300); the header sits at the panel's client origin, so
    // these are header coordinates too.
    ClickAt(chatPanel.m_hWnd, {80, 20});
    ClickAt(chatPanel.m_hWnd, {180, 20});
    ClickAt(chatPanel.m_hWnd, {80, 20});
    EXPECT_EQ(chatPanel.calls, (std::vector<Call>{{"enterChatWindow", {}}, {"enterChatList", {}}, {"enterChatWindow", {}}}));
    EXPECT_TRUE(chatPanel.IsWindowVisible());

    // Hiding one panel leaves the other shown, and the hide clicks add no page call.
    ClickAt(chatPanel.m_hWnd, {280, 20});
    EXPECT_FALSE(chatPanel.IsWindowVisible());
    EXPECT_TRUE(exchange.IsWindowVisible());
    ClickAt(exchange.m_hWnd, {280, 20});
    EXPECT_FALSE(exchange.IsWindowVisible());
    EXPECT_TRUE(IsWindow(chatPanel.m_hWnd) && IsWindow(exchange.m_hWnd)) << "hidden, not closed";
    EXPECT_EQ(chatPanel.calls.size(), 3u);
}

TEST_F(ChatPanels, PressOnTheHeaderDragsTheWholePanel)
{
    RecordingChatDialog chatPanel;
    ASSERT_TRUE(chatPanel.Create(&frame));
    chatPanel.MoveWindow(700, 10, 300, 600);
    chatPanel.ShowWindow(SW_SHOW);
    Pump();
    // x 240 lies between online (ends 220) and hide (starts 260), so no button is pressed; with
    // the panel at screen (700, 10), client point (240, 20) becomes screen (940, 30), which the
    // caption press must carry.
    Kit::InjectMouse(chatPanel.m_hWnd, {MouseAction::Press, MouseButton::Left, CPoint(240, 20)});
    Pump();
    Kit::InjectMouse(chatPanel.m_hWnd, {MouseAction::Release, MouseButton::Left, CPoint(240, 20)});
    Pump();
    ASSERT_EQ(chatPanel.dragStarts.size(), 1u);
    EXPECT_EQ(chatPanel.dragStarts[0].first, WPARAM(HTCAPTION));
    EXPECT_EQ(chatPanel.dragStarts[0].second, CPoint(940, 30)) << "the cursor on the screen";
    EXPECT_TRUE(chatPanel.calls.empty());
}

TEST_F(ChatPanels, ChatPanelIsFoundByNameAndItsHandlerPostsToIt)
{
    TRoomSession& session = TRoomSession::Instance();
    for (const int mode : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        session.Mode = mode; // a teacher's recording shows no page, and is reached all the same
        // Both payloads are built before the panel exists, and the same raised-hand payload is
        // later sent under each registered type.
        const std::string raised = inclass::MakeHandRaised(session, "student");
        const std::string cleared = inclass::MakeHandsCleared(session);
        HWND window = nullptr;
        {
            RecordingChatDialog chatPanel;
            ASSERT_TRUE(chatPanel.Create(&frame));
            window = chatPanel.m_hWnd;
            // Creating the panel registers it under the chat window name; the check after the
            // block shows that destroying it removes the name.
            EXPECT_EQ(WindowRegistry::Instance().Find(kChatPanelWindowName), window);

            // A raised hand leads to exactly one page call, getOccs.
            EXPECT_TRUE(Dispatch(39, raised));
            ASSERT_EQ(chatPanel.calls.size(), 1u);
            EXPECT_EQ(chatPanel.calls[0].first, "getOccs");
            EXPECT_EQ(chatPanel.calls[0].second, std::vector<std::string>{"null\n"}) << "not in the room";

            chatPanel.calls.clear();
            // Clearing hands refreshes the member list first, then calls show_hand.
            EXPECT_TRUE(Dispatch(41, cleared));
            EXPECT_EQ(chatPanel.calls, (std::vector<Call>{{"getOccs", {"null\n"}}, {"show_hand", {}}}));

            // 37 is registered and does nothing; a 39 inside a 37 is not a raised hand.
            chatPanel.calls.clear();
            // Type 37 is taken, so a handler is registered for it, yet it leads to no page call
            // whatever the body.
            EXPECT_TRUE(Dispatch(37, inclass::MakeBeginSilentNotice(session)));
            EXPECT_TRUE(Dispatch(37, raised));
            EXPECT_TRUE(chatPanel.calls.empty());

            // The hall's forwarded notices.
            SendMessage(window, chat::kNotifyRoomMessages, 0, 0);
            SendMessage(window, kNotifyRoomPresence, 0, 0);
            EXPECT_EQ(chatPanel.calls, (std::vector<Call>{{"getMsg", {"null\n"}}, {"getOccs", {"null\n"}}}));
        }
        // Leaving the block destroys the panel: its window is gone, its name is unregistered, and
        // none of the three types finds a handler any more.
        EXPECT_FALSE(IsWindow(window));
        EXPECT_EQ(WindowRegistry::Instance().Find(kChatPanelWindowName), nullptr);
        for (unsigned char type : chat::kHandMessageTypes)
            EXPECT_FALSE(Dispatch(type, raised)) << "unregistered for " << int(type);
    }
}

} // namespace
