#pragma once
// The answer-card controller: the plates of the teacher's and the student's card, the in-class
// handlers for msgtype 33 and the live room's display window, all under one process-wide recursive
// lock (AnswerCardLock).
//
// Threads. The handlers run on the XMPP receive thread under the client's registry lock: they parse
// the text and push it with its origin into their own inbox, whose wake-up is posted to the display
// window; they take no other lock. On the display window's (UI) thread the wake-up routes the
// messages, oldest first, under the answer-card lock: opening and closing a student's card are
// same-thread sends of WM_OPEN_STUDENT_CARD and WM_CLOSE_STUDENT_CARD to the display window, and
// every other message reaches the bound card there. So the UI thread may hold the answer-card lock
// while UnregisterAll waits for a running handler, and no card is touched off the UI thread.
//
// The display area of the live room:
//   controller.SetDisplayWindow(hwnd);             // at its initialisation (kept while not null)
//   controller.EnsureHandler(role != 1);
//   on WM_OPEN_STUDENT_CARD:  controller.OpenStudentCard(this);
//   on WM_CLOSE_STUDENT_CARD: controller.DestroyStudentCard();
//   when destroyed:           controller.UnregisterAll(); controller.DestroyPlates();
// The tool bar's answer-card command: OpenTeacherCard (teacher) or OpenStudentCard, with the display
// area as parent, then the display area places the plate (TransBackDialog::MoveTo).
#include "classroom/ClassroomMessages.h"
#include "im/inclass/HandlerInbox.h"
#include "im/xmpp/IMMessageEventHandler.h"
#include "runtime/RecursiveLock.h"
#include "ui/core/WinDefs.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

class AnswerCardController;
class AnswerCardDlgBase;
class CWnd;
class CXMPPClient;
class TMessageBase;
class TransBackDialog;


// The answer-card lock: one per process, guarding every controller's pointers and cards.
RecursiveLock& AnswerCardLock();

// The in-class handler of msgtype 33 for one side (teacher or student).
class ProcessAnswerCardMessage : public IMMessageEventHandler {
public:
    ProcessAnswerCardMessage(AnswerCardController& controller, bool student);
    ~ProcessAnswerCardMessage() override;

    // Receive thread: drops text that does not parse, queues the rest for the display window.
    void OnMessage(std::string msg, const ImMessageOrigin& origin) override;

    AnswerCardController& Controller() const { return m_controller; }
    bool IsStudent() const { return m_student; }
    // The card the handler's messages go to; null while none is bound. Under the answer-card lock.
    AnswerCardDlgBase* m_owner = nullptr;

    // UI thread: wake-ups of the inbox go to `window` from now on.
    void BindWindow(HWND window);
    // UI thread: routes what is queued (the inbox's wake-up does it).
    void DrainInbox();
    // Messages waiting for the display window (tests).
    size_t Pending() const;

private:
    AnswerCardController& m_controller;
    bool m_student;
    // Guards the inbox pointer only: the receive thread pushes while the UI thread may replace it.
    mutable std::mutex m_inboxMutex;
    std::unique_ptr<inclass::HandlerInbox> m_inbox;
};

class AnswerCardController {
public:
    using Sender = std::function<void(TMessageBase& message)>;

    // `client`: where the handlers register; null for CXMPPClient::Instance().
    explicit AnswerCardController(CXMPPClient* client = nullptr);
    // Unregisters the handlers and destroys the plates.
    ~AnswerCardController();
    AnswerCardController(const AnswerCardController&) = delete;
    AnswerCardController& operator=(const AnswerCardController&) = delete;

    // The program's controller.
    static AnswerCardController& Instance();

    // The display window; set only while none is set (UnregisterAll clears it).
    void SetDisplayWindow(HWND window);
    HWND DisplayWindow() const;

    // Creates and registers the student's (true) or the teacher's handler unless it exists.
    void EnsureHandler(bool student);
    // The plate of that side, created (with its card, at question 1, bound to the side's handler)
    // when none exists. The teacher's plate starts hidden; a new teacher's card sends the start.
    TransBackDialog* OpenTeacherCard(CWnd* parent);
    TransBackDialog* OpenStudentCard(CWnd* parent);
    // Destroys the student's card and plate, when one exists.
    void DestroyStudentCard();
    // Unregisters and deletes both handlers and forgets the display window.
    void UnregisterAll();
    // Destroys both plates with their cards (a teacher's card so destroyed tells the students).
    void DestroyPlates();
    // The card's close button: the plate of `card`'s side is forgotten now and destroyed on the
    // next turn of the loop (the card is still inside its own click).
    void CloseCardLater(AnswerCardDlgBase* card);

    TransBackDialog* TeacherPlate() const { return m_teacherPlate; }
    TransBackDialog* StudentPlate() const { return m_studentPlate; }
    ProcessAnswerCardMessage* TeacherHandler() const { return m_teacherHandler.get(); }
    ProcessAnswerCardMessage* StudentHandler() const { return m_studentHandler.get(); }

    // How the cards send (SendAnswerCardMessage by default: to the session's room while logged in).
    void SetSender(Sender sender);
    void Send(TMessageBase& message);

    // UI thread, under the answer-card lock: one queued message of `handler`.
    void Route(ProcessAnswerCardMessage& handler, const std::string& text, const ImMessageOrigin& origin);

private:
    TransBackDialog* OpenCard(CWnd* parent, bool student);
    std::unique_ptr<ProcessAnswerCardMessage>& HandlerOf(bool student)
    {
        return student ? m_studentHandler : m_teacherHandler;
    }
    TransBackDialog*& PlateOf(bool student) { return student ? m_studentPlate : m_teacherPlate; }
    void DestroyPlate(bool student);

    CXMPPClient* m_client;
    std::unique_ptr<ProcessAnswerCardMessage> m_teacherHandler;
    std::unique_ptr<ProcessAnswerCardMessage> m_studentHandler;
    TransBackDialog* m_teacherPlate = nullptr;
    TransBackDialog* m_studentPlate = nullptr;
    HWND m_displayWindow = nullptr;
    Sender m_sender;
};
