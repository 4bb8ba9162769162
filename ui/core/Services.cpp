/*
 * Sends message boxes and file dialogs to the installed IDialogProvider on the main UI thread,
 * blocking the caller until the answer arrives, while pop-up menus go to the provider on the
 * calling thread. With no provider, or when posting fails or the work throws a std::exception,
 * each request gets a fixed fallback. A scripted provider answers from queues and records
 * requests, and the tray icon state is replaced by Add, Modify and Delete and pushed to an
 * optional backend.
 */
#include "ui/core/Services.h"

#include "ui/core/Kit.h"

#include <condition_variable>
#include <future>
#include <thread>

namespace melno::ui {

namespace {
// Atomic because it is read on whichever thread runs a request while SetProvider may change it.
std::atomic<IDialogProvider*> s_provider{nullptr};

// Runs `work` on the main UI thread and waits for its result; directly when already there, or when
// there is no UI thread to ask.
template<typename T>
T OnUiThread(std::function<T()> work, T fallback)
{
    // Running directly on the UI thread avoids posting a task to itself and then waiting on it
    // forever.
    if (!Kit::HasMainUiThread() || Kit::IsMainUiThread())
        return work();
    // Held by shared_ptr because std::promise cannot be copied, and the task captures it by copy.
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    bool posted = Kit::PostTask(nullptr, [promise, work] {
        try {
            promise->set_value(work());
        } catch (...) {
            // The exception is carried to future.get on the waiting thread, where a std::exception
            // becomes the fallback.
            promise->set_exception(std::current_exception());
        }
    });
    // Nothing was queued, so waiting would never end.
    if (!posted)
        return fallback;
    try {
        // The worker blocks until the box is answered, as its callers expect.
        return future.get();
    } catch (const std::exception&) {
        return fallback;
    }
}
} // namespace

void DialogService::SetProvider(IDialogProvider* provider) { s_provider = provider; }

// Masks out icon and default-button bits, so MB_YESNO | MB_ICONQUESTION still answers IDYES; every
// other button set answers IDOK.
int DialogService::DefaultAnswer(UINT type)
{
    switch (type & MB_TYPEMASK) {
    case MB_YESNO:
    case MB_YESNOCANCEL:
        return IDYES;
    default:
        return IDOK;
    }
}

int DialogService::ShowMessageBox(const MessageBoxRequest& request)
{
    return OnUiThread<int>(
        [request] {
            // Loaded inside the work, so the provider in place when it runs is the one asked.
            IDialogProvider* provider = s_provider.load();
            return provider ? provider->ShowMessageBox(request) : DefaultAnswer(request.type);
        },
        DefaultAnswer(request.type));
}

std::optional<std::wstring> DialogService::ShowFileDialog(const FileDialogRequest& request)
{
    return OnUiThread<std::optional<std::wstring>>(
        [request]() -> std::optional<std::wstring> {
            IDialogProvider* provider = s_provider.load();
            return provider ? provider->ShowFileDialog(request) : std::nullopt;
        },
        std::nullopt);
}

UINT DialogService::ShowPopupMenu(const PopupMenuRequest& request)
{
    IDialogProvider* provider = s_provider.load();
    return provider ? provider->ShowPopupMenu(request) : 0;
}

// ---- ScriptedDialogProvider ----

void ScriptedDialogProvider::AnswerMessageBox(int answer)
{
    std::lock_guard lock(m_lock);
    m_boxAnswers.push_back(answer);
}

void ScriptedDialogProvider::AnswerFileDialog(std::optional<std::wstring> path)
{
    std::lock_guard lock(m_lock);
    m_fileAnswers.push_back(std::move(path));
}

void ScriptedDialogProvider::AnswerPopupMenu(UINT id)
{
    std::lock_guard lock(m_lock);
    m_menuAnswers.push_back(id);
}

int ScriptedDialogProvider::ShowMessageBox(const MessageBoxRequest& request)
{
    std::lock_guard lock(m_lock);
    m_boxes.push_back(request);
    m_boxThreads.push_back(std::this_thread::get_id());
    // The request and its thread are recorded before answering, so unscripted boxes still show up
    // in MessageBoxes; an empty queue gives the default answer.
    if (m_boxAnswers.empty())
        return DialogService::DefaultAnswer(request.type);
    int answer = m_boxAnswers.front();
    m_boxAnswers.pop_front();
    return answer;
}

std::optional<std::wstring> ScriptedDialogProvider::ShowFileDialog(const FileDialogRequest& request)
{
    std::lock_guard lock(m_lock);
    m_files.push_back(request);
    if (m_fileAnswers.empty())
        return std::nullopt;
    auto answer = m_fileAnswers.front();
    m_fileAnswers.pop_front();
    return answer;
}

UINT ScriptedDialogProvider::ShowPopupMenu(const PopupMenuRequest& request)
{
    std::lock_guard lock(m_lock);
    m_menus.push_back(request);
    if (m_menuAnswers.empty())
        return 0;
    UINT answer = m_menuAnswers.front();
    m_menuAnswers.pop_front();
    return answer;
}

std::vector<MessageBoxRequest> ScriptedDialogProvider::MessageBoxes() const
{
    std::lock_guard lock(m_lock);
    return m_boxes;
}

std::vector<std::thread::id> ScriptedDialogProvider::MessageBoxThreads() const
{
    std::lock_guard lock(m_lock);
    return m_boxThreads;
}

std::vector<FileDialogRequest> ScriptedDialogProvider::FileDialogs() const
{
    std::lock_guard lock(m_lock);
    return m_files;
}

std::vector<PopupMenuRequest> ScriptedDialogProvider::PopupMenus() const
{
    std::lock_guard lock(m_lock);
    return m_menus;
}

// ---- TrayIcon ----

namespace {
TrayIcon::IBackend* s_trayBackend = nullptr;
TrayIcon::State s_tray;
} // namespace

void TrayIcon::SetBackend(IBackend* backend) { s_trayBackend = backend; }

bool TrayIcon::Add(HWND notifyWindow, UINT id, UINT callbackMessage, const std::wstring& tip, HICON icon)
{
    if (!IsWindow(notifyWindow))
        return false;
    // Replaces the whole state: there is one tray icon per process, and a second Add overwrites
    // the first.
    s_tray = State{true, notifyWindow, id, callbackMessage, tip, icon};
    if (s_trayBackend)
        s_trayBackend->Update(s_tray);
    return true;
}

bool TrayIcon::Modify(const std::wstring& tip)
{
    if (!s_tray.shown)
        return false;
    s_tray.tip = tip;
    if (s_trayBackend)
        s_trayBackend->Update(s_tray);
    return true;
}

bool TrayIcon::Delete()
{
    bool was = s_tray.shown;
    // Resets to a default State and tells the backend even when nothing was shown; the return
    // value says whether something was.
    s_tray = State{};
    if (s_trayBackend)
        s_trayBackend->Update(s_tray);
    return was;
}

TrayIcon::State TrayIcon::Current() { return s_tray; }

bool TrayIcon::IsVisibleToUser() { return s_tray.shown && (!s_trayBackend || s_trayBackend->IsEmbedded()); }

void TrayIcon::Clicked(UINT mouseMessage)
{
    // Ignored when no icon is shown; otherwise posted, so the notify window handles the click
    // later from its queue.
    if (s_tray.shown)
        PostMessage(s_tray.notifyWindow, s_tray.callbackMessage, s_tray.id, static_cast<LPARAM>(mouseMessage));
}

} // namespace melno::ui

// Global function with the Win32 signature, forwarding to DialogService.
int MessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type)
{
    return melno::ui::DialogService::ShowMessageBox({owner, text, caption, type});
}
