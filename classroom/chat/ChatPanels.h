#pragma once
// The live room's two side panels, each a web page under a 40-pixel header bar:
// - TChatDialog shows the room's chat page and keeps it fed: the room's messages (6026), members
//   (6027) and cleared hands (6032) become calls of the page's script functions; it is the window
//   registered as "群聊天IE", joins the lesson room when the XMPP connection comes up (6037) and
//   leaves it when it is destroyed. Its hand-raising handler is registered for 37, 39 and 41.
// - TExchangeDialog shows the score-search page.
// The frame that owns them creates them with Create(parent) (pop-ups owned by the parent's
// top-level window), places them and shows them again after a header's hide button hid them.
//
// UI thread only; the XMPP receive thread reaches the chat panel by posted messages alone.
#include "im/inclass/IMProExtsionMsg.h"
#include "shell/widgets/StateButtons.h"
#include "ui/core/Dialog.h"
#include "ui/web/CExplorer1.h"

#include <optional>
#include <string>
#include <vector>

namespace chat {

inline constexpr UINT kNotifyRoomMessages = 6026; // a room text was added: getMsg
// 6027 (kNotifyRoomPresence) and 6032 (kNotifyHandsCleared) come with IMProExtsionMsg.h.

inline constexpr int kHeaderHeight = 40;
inline constexpr int kHideButtonWidth = 40;
inline constexpr int kTabWidth = 80;
inline constexpr int kDiscussionLeft = 40;
inline constexpr int kOnlineListLeft = 140;

inline constexpr COLORREF kPanelBackground = 0x523A22;
inline constexpr COLORREF kHeaderBackground = 0xB2704D;

inline constexpr const char* kChatPagePath = "/ds/im/im/livechat.do";
inline constexpr const char* kScorePagePath = "/ds/mp/musicpaper/search4client.do";

// The address of a page of the web host: its origin followed by `path`.
std::string PageAddress(const std::string& path);

// The in-class message types the chat panel's handler is registered for.
inline constexpr unsigned char kHandMessageTypes[] = {37, 39, 41};

} // namespace chat

class TChatDialog;

// What both header bars share: the header colour, the hide button over the right 40 pixels, laid
// out on WM_SIZE and after painting; a press on the bar drags the panel.
class TPanelHeaderDialog : public CDialogEx {
public:
    TPanelHeaderDialog(UINT templateId, UINT hideId);
    BOOL OnInitDialog() override;
    // Enter and Esc after a click on the bar leave it and its panel shown: only the hide button
    // hides the panel.
    void OnOK() override {}
    void OnCancel() override {}

    TButton m_hide;

protected:
    virtual void Layout();
    void OnPaint();
    void OnSize(UINT type, int cx, int cy);
    void OnLButtonDown(UINT flags, CPoint point);
    // Hides the panel (the header's parent); the frame shows it again.
    void OnHide();
    DECLARE_MESSAGE_MAP()

private:
    UINT m_hideId;
};

// The chat panel's header: hide, discussion and online list (template 143).
class TChatHeaderDialog : public TPanelHeaderDialog {
public:
    explicit TChatHeaderDialog(TChatDialog& panel);
    BOOL OnInitDialog() override;

    TButton m_discussion;
    TButton m_online;

protected:
    void Layout() override;
    void OnDiscussion();
    void OnOnlineList();
    DECLARE_MESSAGE_MAP()

private:
    TChatDialog& m_panel;
};

// The exchange page's header: hide only (template 144).
class TExchangeHeaderDialog : public TPanelHeaderDialog {
public:
    TExchangeHeaderDialog();

protected:
    DECLARE_MESSAGE_MAP()
};

// What both panels share: a header dialog over a browser bound to control 1093, laid out on
// WM_SIZE and after painting, dragged by a press anywhere on it.
class TWebPanelDialog : public CDialogEx {
public:
    TWebPanelDialog(UINT templateId, CDialogEx& header, UINT headerTemplateId);
    ~TWebPanelDialog() override;

    // Creates the panel as a pop-up owned by the parent's top-level window (hidden).
    BOOL Create(CWnd* parent);
    // Enter and Esc at the panel leave it shown: the header's hide button hides it, the frame
    // shows and destroys it.
    void OnOK() override {}
    void OnCancel() override {}

    CExplorer1 m_browser;

protected:
    // Creates the header as the panel's child (hidden until laid out) and binds the browser.
    void CreateHeaderAndBrowser();
    void Layout();
    void OnPaint();
    void OnSize(UINT type, int cx, int cy);
    void OnLButtonDown(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    CDialogEx& m_header;
    UINT m_headerTemplateId;
};

class TChatDialog : public TWebPanelDialog {
public:
    TChatDialog();
    ~TChatDialog() override;
    BOOL OnInitDialog() override;

    // Calls the chat page's script function `name` with these arguments (asynchronous; a missing
    // function, a failure and the result are ignored).
    virtual void CallPage(const std::string& name, const std::vector<std::string>& arguments = {});

    TChatHeaderDialog m_header;
    // The hand-raising handler, made with the panel's handle once the window exists.
    std::optional<IMProExtsionMsg> m_hands;

protected:
    LRESULT OnRoomMessages(WPARAM, LPARAM);
    LRESULT OnRoomMembers(WPARAM, LPARAM);
    LRESULT OnHandsCleared(WPARAM, LPARAM);
    LRESULT OnXmppConnected(WPARAM, LPARAM);
    void OnDestroy();
    DECLARE_MESSAGE_MAP()
};

class TExchangeDialog : public TWebPanelDialog {
public:
    TExchangeDialog();
    ~TExchangeDialog() override;
    BOOL OnInitDialog() override;

    TExchangeHeaderDialog m_header;
};
