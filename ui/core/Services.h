#pragma once
// Message boxes, file dialogs, pop-up menus and the tray icon, behind a provider that a display
// (GTK dialogs) or a test (scripted answers) installs.
//
// A message box or file dialog asked for on a worker thread is shown on the main UI thread; the
// worker waits for the answer, as its callers expect. On the UI thread the provider runs its own
// nested loop. Without a provider, a message box answers its default button (the first one).
#include "ui/core/Resources.h"
#include "ui/core/WinDefs.h"

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <string>
#include <vector>

namespace melno::ui {

struct MessageBoxRequest {
    HWND owner = nullptr;
    std::wstring text;
    std::wstring caption;
    UINT type = MB_OK;
};

enum class FileDialogKind { Open, Save, Folder };

struct FileDialogRequest {
    FileDialogKind kind = FileDialogKind::Open;
    HWND owner = nullptr;
    std::wstring title;
    std::wstring initialPath;
    // Name patterns, e.g. {L"Images", L"*.png;*.jpg"}.
    std::vector<std::pair<std::wstring, std::wstring>> filters;
};

struct PopupMenuRequest {
    struct Item {
        UINT id = 0;
        std::wstring text;
        bool separator = false;
        bool grayed = false;
    };
    HWND owner = nullptr;
    POINT screenPoint{};
    std::vector<Item> items;
};

class IDialogProvider {
public:
    virtual ~IDialogProvider() = default;
    // UI thread. Returns IDOK, IDCANCEL, IDYES, IDNO...
    virtual int ShowMessageBox(const MessageBoxRequest& request) = 0;
    // UI thread. The chosen path, or nothing when cancelled.
    virtual std::optional<std::wstring> ShowFileDialog(const FileDialogRequest& request) = 0;
    // UI thread. The chosen command id, 0 when dismissed.
    virtual UINT ShowPopupMenu(const PopupMenuRequest& request) = 0;
};

class DialogService {
public:
    // The provider used from now on; null restores the default answers. Not owned.
    static void SetProvider(IDialogProvider* provider);
    // Any thread.
    static int ShowMessageBox(const MessageBoxRequest& request);
    static std::optional<std::wstring> ShowFileDialog(const FileDialogRequest& request);
    // UI thread.
    static UINT ShowPopupMenu(const PopupMenuRequest& request);
    // The answer a message box of this type gives when nobody answers it.
    static int DefaultAnswer(UINT type);
};

// Answers requests from scripts queued by a test, and records every request. Thread-safe.
class ScriptedDialogProvider : public IDialogProvider {
public:
    void AnswerMessageBox(int answer);
    void AnswerFileDialog(std::optional<std::wstring> path);
    void AnswerPopupMenu(UINT id);

    int ShowMessageBox(const MessageBoxRequest& request) override;
    std::optional<std::wstring> ShowFileDialog(const FileDialogRequest& request) override;
    UINT ShowPopupMenu(const PopupMenuRequest& request) override;

    std::vector<MessageBoxRequest> MessageBoxes() const;
    std::vector<FileDialogRequest> FileDialogs() const;
    std::vector<PopupMenuRequest> PopupMenus() const;
    // The thread each message box was shown on.
    std::vector<std::thread::id> MessageBoxThreads() const;

private:
    mutable std::mutex m_lock;
    std::deque<int> m_boxAnswers;
    std::deque<std::optional<std::wstring>> m_fileAnswers;
    std::deque<UINT> m_menuAnswers;
    std::vector<MessageBoxRequest> m_boxes;
    std::vector<std::thread::id> m_boxThreads;
    std::vector<FileDialogRequest> m_files;
    std::vector<PopupMenuRequest> m_menus;
};

// The program's icon in the tray. Clicks come back to the notify window as `callbackMessage` with
// the icon's id in wParam and the mouse message (WM_LBUTTONUP, WM_RBUTTONUP, WM_LBUTTONDBLCLK) in
// lParam. UI thread.
class TrayIcon {
public:
    struct State {
        bool shown = false;
        HWND notifyWindow = nullptr;
        UINT id = 0;
        UINT callbackMessage = 0;
        std::wstring tip;
        HICON icon = nullptr; // null: the display's default picture
    };
    class IBackend {
    public:
        virtual ~IBackend() = default;
        virtual void Update(const State& state) = 0;
        // Whether a tray host (a notification area) shows the icon now.
        virtual bool IsEmbedded() const { return true; }
    };
    static void SetBackend(IBackend* backend);
    static bool Add(HWND notifyWindow, UINT id, UINT callbackMessage, const std::wstring& tip, HICON icon);
    static bool Modify(const std::wstring& tip);
    static bool Delete();
    static State Current();
    // Whether the icon can be seen: shown, and a tray host embeds it. Without a backend (headless)
    // a shown icon counts as seen.
    static bool IsVisibleToUser();
    // From the backend (or a test): a click on the icon.
    static void Clicked(UINT mouseMessage);
};

} // namespace melno::ui
