/*
 * Runs the answer-card side of the live room: it routes in-class messages of one type to the
 * teacher's or the student's card and owns the card windows and the handlers. Each
 * ProcessAnswerCardMessage checks a message on the receive thread and queues it in its inbox, and
 * the inbox's wake-up on the display window drains it into AnswerCardController::Route. Route
 * opens, closes or forwards to a card by message code. Every controller pointer and card is read
 * and changed under the process-wide recursive AnswerCardLock, so calls may re-enter through
 * same-thread window sends. The display window must be set before any queued message can reach a
 * card, because inboxes are bound to it.
 */
#include "classroom/answercard/AnswerCardController.h"

#include "classroom/answercard/AnswerCardDialogs.h"
#include "im/inclass/AnswerCardMessages.h"
#include "im/inclass/InClassSenders.h"
#include "im/xmpp/CXMPPClient.h"
#include "resources/ResourceIds.h"
#include "ui/core/Kit.h"

namespace {

// The message type both handlers register for with the client, and unregister with.
constexpr unsigned char kAnswerCardMsgType = 33;

} // namespace

RecursiveLock& AnswerCardLock()
{
    static RecursiveLock lock;
    return lock;
}

// ---- ProcessAnswerCardMessage ----

ProcessAnswerCardMessage::ProcessAnswerCardMessage(AnswerCardController& controller, bool student)
    : m_controller(controller)
    , m_student(student)
{
}

// The inbox is moved out under the mutex and destroyed at the closing brace, after the mutex is
// released, so its teardown never runs while m_inboxMutex is held.
ProcessAnswerCardMessage::~ProcessAnswerCardMessage()
{
    std::unique_ptr<inclass::HandlerInbox> inbox;
    {
        std::lock_guard lock(m_inboxMutex);
        inbox = std::move(m_inbox);
    }
}

// Text that does not parse is dropped here and never reaches the UI thread. Route parses it again
// there, because only the raw text and origin are queued.
void ProcessAnswerCardMessage::OnMessage(std::string msg, const ImMessageOrigin& origin)
{
    AnswerCardParserMessage parser(msg);
    std::string code;
    int identity = -1;
    if (parser.Parse(code, identity) != 0)
        return;
    std::lock_guard lock(m_inboxMutex);
    // Before BindWindow there is no inbox, so messages that arrive then are dropped rather than
    // kept.
    if (m_inbox)
        m_inbox->Push(std::move(msg), origin);
}

void ProcessAnswerCardMessage::BindWindow(HWND window)
{
    // The new inbox is built outside the mutex. Only the pointer swap needs the mutex, so the
    // receive thread is blocked only for that swap.
    auto inbox = std::make_unique<inclass::HandlerInbox>(window, [this] { DrainInbox(); });
    std::lock_guard lock(m_inboxMutex);
    m_inbox.swap(inbox);
    // The old inbox (if any) closes here; its wake-ups do nothing any more.
}

void ProcessAnswerCardMessage::DrainInbox()
{
    // Holding the answer-card lock across the whole drain lets Route, which takes it again, run
    // each entry without other threads changing plates or owners between entries.
    RecursiveLockGuard guard(AnswerCardLock());
    // Only this (UI) thread replaces the inbox, so it is read here without the inbox lock.
    inclass::HandlerInbox* inbox = m_inbox.get();
    if (!inbox)
        return;
    inbox->Drain([this](const inclass::HandlerInbox::Entry& entry) {
        m_controller.Route(*this, entry.text, entry.origin);
    });
}

size_t ProcessAnswerCardMessage::Pending() const
{
    std::lock_guard lock(m_inboxMutex);
    return m_inbox ? m_inbox->Pending() : 0;
}

// ---- AnswerCardController ----

AnswerCardController::AnswerCardController(CXMPPClient* client)
    : m_client(client ? client : &CXMPPClient::Instance())
{
}

AnswerCardController::~AnswerCardController()
{
    UnregisterAll();
    DestroyPlates();
}

AnswerCardController& AnswerCardController::Instance()
{
    // Never destroyed: its windows cannot outlive the window kit at exit.
    static auto* controller = new AnswerCardController();
    return *controller;
}

// Only the first non-null window is kept; later calls do nothing until UnregisterAll clears it.
// Handlers that already exist are bound here, and later ones are bound by EnsureHandler.
void AnswerCardController::SetDisplayWindow(HWND window)
{
    RecursiveLockGuard guard(AnswerCardLock());
    if (m_displayWindow || !window)
        return;
    m_displayWindow = window;
    for (auto* handler : {m_teacherHandler.get(), m_studentHandler.get()}) {
        if (handler)
            handler->BindWindow(window);
    }
}

HWND AnswerCardController::DisplayWindow() const
{
    RecursiveLockGuard guard(AnswerCardLock());
    return m_displayWindow;
}

void AnswerCardController::EnsureHandler(bool student)
{
    RecursiveLockGuard guard(AnswerCardLock());
    auto& handler = HandlerOf(student);
    if (handler)
        return;
    handler = std::make_unique<ProcessAnswerCardMessage>(*this, student);
    // Binding before registration means the handler already has an inbox when the client can first
    // call OnMessage.
    if (m_displayWindow)
        handler->BindWindow(m_displayWindow);
    m_client->RegisterHandler(handler.get(), kAnswerCardMsgType, 0);
}

TransBackDialog* AnswerCardController::OpenTeacherCard(CWnd* parent) { return OpenCard(parent, false); }

TransBackDialog* AnswerCardController::OpenStudentCard(CWnd* parent) { return OpenCard(parent, true); }

TransBackDialog* AnswerCardController::OpenCard(CWnd* parent, bool student)
{
    RecursiveLockGuard guard(AnswerCardLock());
    TransBackDialog*& plate = PlateOf(student);
    // A repeated open returns the existing plate, so the card keeps its question number and
    // choices.
    if (plate)
        return plate;
    auto* created = new TransBackDialog(*this, student ? 1 : 0);
    // The plate is recorded before Create. Code reached while the window is being created, such as
    // a teacher card's start message, then finds it through PlateOf. A failed Create undoes this.
    plate = created;
    if (!created->Create(melno::resources::IDD_ANSWERCARD_BACK, parent)) {
        plate = nullptr;
        delete created;
        return nullptr;
    }
    if (!student)
        created->ShowWindow(SW_HIDE);
    EnsureHandler(student);
    // Binding the card to the side's handler makes Route forward that handler's messages to this
    // card.
    HandlerOf(student)->m_owner = created->Card();
    return plate;
}

void AnswerCardController::DestroyPlate(bool student)
{
    RecursiveLockGuard guard(AnswerCardLock());
    TransBackDialog* plate = PlateOf(student);
    if (!plate)
        return;
    // Whatever the path, no handler keeps the card once it goes.
    for (auto* handler : {m_teacherHandler.get(), m_studentHandler.get()}) {
        if (handler && handler->m_owner == plate->Card())
            handler->m_owner = nullptr;
    }
    // The pointer is cleared before delete, so code reached from the card's destructor sees no
    // plate. For example, the teacher's card sends its stop message through Send, which takes the
    // lock again.
    PlateOf(student) = nullptr;
    delete plate;
}

void AnswerCardController::DestroyStudentCard() { DestroyPlate(true); }

void AnswerCardController::DestroyPlates()
{
    RecursiveLockGuard guard(AnswerCardLock());
    // The student's plate goes first, then the teacher's. Each call does nothing for a side
    // without a plate.
    DestroyPlate(true);
    DestroyPlate(false);
}

void AnswerCardController::CloseCardLater(AnswerCardDlgBase* card)
{
    RecursiveLockGuard guard(AnswerCardLock());
    bool student;
    // The side is found by comparing the card with each plate's card. A card that belongs to
    // neither plate is ignored.
    if (m_studentPlate && m_studentPlate->Card() == card)
        student = true;
    else if (m_teacherPlate && m_teacherPlate->Card() == card)
        student = false;
    else
        return;
    TransBackDialog* plate = PlateOf(student);
    for (auto* handler : {m_teacherHandler.get(), m_studentHandler.get()}) {
        if (handler && handler->m_owner == card)
            handler->m_owner = nullptr;
    }
    PlateOf(student) = nullptr;
    // Deleted by the task, or with it when the task is dropped (the plate's window went first).
    std::shared_ptr<TransBackDialog> holder(plate, [](TransBackDialog* gone) {
        RecursiveLockGuard lock(AnswerCardLock());
        delete gone;
    });
    melno::ui::Kit::PostTask(plate->m_hWnd, [holder]() mutable { holder.reset(); });
}

void AnswerCardController::UnregisterAll()
{
    RecursiveLockGuard guard(AnswerCardLock());
    for (bool student : {false, true}) {
        auto& handler = HandlerOf(student);
        if (!handler)
            continue;
        // Waits for a handler running on the receive thread; handlers never take the answer-card lock.
        m_client->UnregisterHandler(handler.get(), kAnswerCardMsgType);
        handler.reset();
    }
    // Clearing the window lets a later SetDisplayWindow bind a new one.
    m_displayWindow = nullptr;
}

void AnswerCardController::SetSender(Sender sender)
{
    RecursiveLockGuard guard(AnswerCardLock());
    m_sender = std::move(sender);
}

void AnswerCardController::Send(TMessageBase& message)
{
    Sender sender;
    {
        RecursiveLockGuard guard(AnswerCardLock());
        // The sender is copied under the lock and called outside it, so a concurrent SetSender
        // cannot replace the function while it runs.
        sender = m_sender;
    }
    if (sender)
        sender(message);
    else
        SendAnswerCardMessage(message);
}

void AnswerCardController::Route(ProcessAnswerCardMessage& handler, const std::string& text,
                                 const ImMessageOrigin& origin)
{
    RecursiveLockGuard guard(AnswerCardLock());
    AnswerCardParserMessage parser(text);
    std::string code;
    int identity = -1;
    if (parser.Parse(code, identity) != 0)
        return;
    // Owner is read once. Opening a card below may bind a new owner, which is set again
    // afterwards.
    AnswerCardDlgBase* owner = handler.m_owner;
    const std::string& sender = origin.realJid;
    // 8001 and 8005 are the codes that open a student's card. With a teacher's plate open they are
    // ignored, and with a student's plate open they go to its card.
    if (code == "8001" || code == "8005") {
        if (m_teacherPlate)
            return;
        if (m_studentPlate) {
            if (owner)
                owner->OnCardMessage(text.c_str(), sender);
            return;
        }
        if (!m_displayWindow)
            return;
        ::SendMessage(m_displayWindow, WM_OPEN_STUDENT_CARD, reinterpret_cast<WPARAM>(&handler), 0);
        if (m_studentPlate && m_studentPlate->Card()) {
            // The new card answers the question the quiz is at: 1 for a start, the number of a next.
            AnswerCardDlgBase* card = m_studentPlate->Card();
            // A next for question 3 (8005) starts the new card at 3; a start (8001) starts it at
            // 1.
            card->SetQuestionNumber(code == "8005" ? parser.GetQuestionNumber() : 1);
            handler.m_owner = card;
        }
        return;
    }
    if (code == "8002") {
        if (m_teacherPlate)
            return;
        if (m_studentPlate) {
            // With a student's plate open, 8002 is turned into WM_CLOSE_STUDENT_CARD, whose
            // handler destroys the student's card and plate.
            if (m_displayWindow)
                ::SendMessage(m_displayWindow, WM_CLOSE_STUDENT_CARD, 0, 0);
            return;
        }
        if (owner)
            owner->OnCardMessage(text.c_str(), sender);
        return;
    }
    // Every other code goes to the bound card, if one is bound, and the card decides whether to
    // act on it.
    if (owner)
        owner->OnCardMessage(text.c_str(), sender);
}
