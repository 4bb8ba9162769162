// The answer cards headless: room messages dispatched through the XMPP client's handler registry
// with chosen origins, a fake display window that opens and closes the student's card, the cards'
// own buttons pressed with injected mouse input.
#include "classroom/answercard/AnswerCardController.h"
#include "classroom/answercard/AnswerCardDialogs.h"
#include "classroom/answercard/testing/FakeDisplay.h"

#include "im/inclass/AnswerCardMessages.h"
#include "im/xmpp/CXMPPClient.h"
#include "im/xmpp/MessageBody.h"
#include "resources/ProgramResources.h"
#include "ui/core/Kit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace answercard;
using answercard::testing::FakeDisplay;
using namespace std::chrono_literals;
using melno::ui::Kit;

namespace {

// Three room members whose messages the tests inject. The teacher test copies kTeacher and sets
// its own flag to model the room echoing the teacher's own messages back.
const ImMessageOrigin kTeacher{"room", "t1", "Teacher", false, false, "t1@localhost"};
const ImMessageOrigin kStudentA{"room", "s1", "Ann", false, false, "s1@localhost"};
const ImMessageOrigin kStudentB{"room", "s2", "Bob", false, false, "s2@localhost"};

// Serializes a message and returns its text, which is the exact XML a real sender would put on the
// room. Because of this, expectations such as sent[1] == Publish("B", 1) can compare whole texts
// and not only codes.
std::string Xml(TMessageBase&& message)
{
    message.Serialize();
    return message.text;
}
std::string Start() { return Xml(AnswerCardStartMessage()); }
std::string Stop() { return Xml(AnswerCardStopMessage()); }
std::string Answer(const char* letter, int question) { return Xml(AnswerCardSendAnswerMessage(letter, question)); }
std::string Publish(const char* letter, int question) { return Xml(AnswerCardPubAnswerMessage(letter, question)); }
// The question number is set on the field directly, since this message is built without a
// constructor argument.
std::string Next(int question)
{
    AnswerCardNextQueMessage message;
    message.QueSeqence = question;
    return Xml(std::move(message));
}

// Keeps only the message code and discards the parsed identity. This lets tests compare what kinds
// of message went out, whatever their fields.
std::string CodeOf(const std::string& xml)
{
    AnswerCardParserMessage parser(xml);
    std::string code;
    int identity = 0;
    parser.Parse(code, identity);
    return code;
}

// One side of a lesson: its XMPP client's handler registry, its display window and its controller.
struct Side {
    // The handler registry the controller registers its handlers on. Receive dispatches into it,
    // so nothing touches a network.
    CXMPPClient client;
    FakeDisplay display;
    std::unique_ptr<AnswerCardController> controller;
    // Every message the controller sends, serialized, in sending order. SentCodes and direct text
    // comparisons read it.
    std::vector<std::string> sent;

    // Resources are registered before the controller and its cards exist. The sender is replaced
    // so that outgoing messages are captured. The display opens last, which hands the controller
    // its display window.
    explicit Side(CRect displayRect = {0, 0, 800, 600})
    {
        melno::resources::RegisterProgramResources();
        controller = std::make_unique<AnswerCardController>(&client);
        controller->SetSender([this](TMessageBase& message) {
            message.Serialize();
            sent.push_back(message.text);
        });
        display.Open(*controller, displayRect);
    }
    // The controller goes first, while the display window it was given still exists.
    ~Side()
    {
        controller.reset();
        display.DestroyWindow();
    }

    // A room message reaches the handlers; the display window's thread then routes it.
    void Receive(const std::string& xml, const ImMessageOrigin& from)
    {
        // Dispatch only queues work for the handlers. Settle then waits for it, so a caller can
        // assert straight after Receive.
        client.DispatchToHandlers(false, WriteMessageBody(xml, 33), from);
        Settle();
    }
    // Waits up to five seconds until neither handler has pending messages; a handler that does not
    // exist counts as zero. It then pumps the UI queue so posted work has run, such as the
    // display's open and close messages. A failed ASSERT here returns only from Settle.
    void Settle()
    {
        auto pending = [this] {
            size_t n = 0;
            for (auto* handler : {controller->TeacherHandler(), controller->StudentHandler()})
                n += handler ? handler->Pending() : 0;
            return n;
        };
        ASSERT_TRUE(Kit::RunUntil([&] { return pending() == 0; }, 5s));
        Kit::ProcessPendingMessages();
    }
    std::vector<std::string> SentCodes() const
    {
        std::vector<std::string> codes;
        for (const auto& text : sent)
            codes.push_back(CodeOf(text));
        return codes;
    }
    // Assumes the student plate holds a student dialog. Gives null when no plate is open.
    AnswerCardStudentDlg* StudentCard() const
    {
        auto* plate = controller->StudentPlate();
        return plate ? static_cast<AnswerCardStudentDlg*>(plate->Card()) : nullptr;
    }
    AnswerCardTeacherDlg* TeacherCard() const
    {
        auto* plate = controller->TeacherPlate();
        return plate ? static_cast<AnswerCardTeacherDlg*>(plate->Card()) : nullptr;
    }
};

// A click on a card's control, as the pointer gives it.
void Click(CWnd& control)
{
    // Clicks the centre of the control in its top-level window's coordinates. For example, a close
    // button at (346, 1, 366, 21) is pressed at (356, 11). Press and release go to the top-level
    // window, and the pump lets the button handlers run before the call returns.
    HWND top = Kit::TopLevelOf(control.m_hWnd);
    CRect r = Kit::RectInTopLevel(control.m_hWnd);
    CPoint at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    Kit::InjectMouse(top, {melno::ui::MouseAction::Press, melno::ui::MouseButton::Left, at});
    Kit::InjectMouse(top, {melno::ui::MouseAction::Release, melno::ui::MouseButton::Left, at});
    Kit::ProcessPendingMessages();
}

std::vector<std::wstring> Tallies(AnswerCardTeacherDlg& card)
{
    // A forced timer message refreshes the tallies at once, instead of waiting for the card's own
    // tick.
    card.SendMessage(WM_TIMER, kTallyTimer, 0);
    std::vector<std::wstring> texts;
    for (auto& tally : card.m_tallies)
        texts.push_back(tally.GetWindowText());
    return texts;
}

// Records what reaches it in place of a real card.
class SpyCard : public AnswerCardStudentDlg {
public:
    using AnswerCardStudentDlg::AnswerCardStudentDlg;
    std::vector<std::string> received;
    // Records only the code of each message routed to the card and reports 0. It takes the place
    // of the handler's owner in the routing table.
    int OnCardMessage(const char* xml, const std::string&) override
    {
        received.push_back(CodeOf(xml));
        return 0;
    }
};

} // namespace

// code x (teacher plate, student plate, bound owner): what the student's handler does with it.
TEST(AnswerCardRouting, ByCodePlatesAndOwner)
{
    // How the controller stands when the message arrives. The Unbound state has a student plate
    // open but no owner on the student handler.
    enum State { NoPlates, OwnerOnly, StudentPlate, TeacherPlate, StudentPlateUnbound };
    struct Row {
        std::string xml;
        State state;
        const char* outcome; // "open", "close", "owner" or "nothing"
    };
    const std::string start = Start(), next = Next(2), stop = Stop(), answer = Answer("A", 1),
                      publish = Publish("A", 1);
    // Each row is one code crossed with one state, 25 rows in all. As read from the table, start
    // and next open a card when no student plate exists. Stop closes a student plate whether bound
    // or not. Answers and publishes reach the owner whenever the student handler has one.
    const std::vector<Row> rows{
        {start, NoPlates, "open"},        {start, OwnerOnly, "open"},         {start, StudentPlate, "owner"},
        {start, TeacherPlate, "nothing"}, {start, StudentPlateUnbound, "nothing"},
        {next, NoPlates, "open"},         {next, OwnerOnly, "open"},          {next, StudentPlate, "owner"},
        {next, TeacherPlate, "nothing"},  {next, StudentPlateUnbound, "nothing"},
        {stop, NoPlates, "nothing"},      {stop, OwnerOnly, "owner"},         {stop, StudentPlate, "close"},
        {stop, TeacherPlate, "nothing"},  {stop, StudentPlateUnbound, "close"},
        {answer, NoPlates, "nothing"},    {answer, OwnerOnly, "owner"},       {answer, StudentPlate, "owner"},
        {answer, TeacherPlate, "owner"},  {answer, StudentPlateUnbound, "nothing"},
        {publish, NoPlates, "nothing"},   {publish, OwnerOnly, "owner"},      {publish, StudentPlate, "owner"},
        {publish, TeacherPlate, "owner"}, {publish, StudentPlateUnbound, "nothing"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(CodeOf(row.xml) + " in state " + std::to_string(static_cast<int>(row.state)));
        // A fresh side per row, so the open and close counters start at zero.
        Side side;
        auto& controller = *side.controller;
        // Makes the student handler exist, so the owner can be set on it below.
        controller.EnsureHandler(true);
        SpyCard spy(controller);
        if (row.state == StudentPlate || row.state == StudentPlateUnbound) {
            ASSERT_NE(controller.OpenStudentCard(&side.display), nullptr);
        }
        if (row.state == TeacherPlate) {
            ASSERT_NE(controller.OpenTeacherCard(&side.display), nullptr);
            // With the teacher card's handler unbound, the only place a routed message can land is
            // the student handler's owner.
            controller.TeacherHandler()->m_owner = nullptr;
        }
        controller.StudentHandler()->m_owner = row.state == StudentPlateUnbound || row.state == NoPlates ? nullptr : &spy;

        side.Receive(row.xml, kTeacher);

        // Display effects rank first, then delivery to the spy. Together with the next check, this
        // proves one message has exactly one effect.
        const std::string outcome = side.display.opens   ? "open"
                                    : side.display.closes ? "close"
                                    : !spy.received.empty() ? "owner"
                                                            : "nothing";
        EXPECT_EQ(outcome, row.outcome);
        EXPECT_LE(side.display.opens + side.display.closes + spy.received.size(), 1u);
        // An opened card must become the student handler's new owner, replacing the spy.
        if (outcome == "open") {
            ASSERT_NE(side.StudentCard(), nullptr);
            EXPECT_EQ(controller.StudentHandler()->m_owner, side.StudentCard());
        }
        if (outcome == "close") {
            EXPECT_EQ(controller.StudentPlate(), nullptr);
        }
    }
}

TEST(AnswerCardTeacher, IgnoresItsOwnEchoesAndCountsOneAnswerPerSenderAndQuestion)
{
    Side side;
    auto& controller = *side.controller;
    ASSERT_NE(controller.OpenTeacherCard(&side.display), nullptr);
    AnswerCardTeacherDlg& card = *side.TeacherCard();
    // Opening the teacher card sends exactly one message, code 8001.
    EXPECT_EQ(side.SentCodes(), std::vector<std::string>{"8001"});
    EXPECT_FALSE(controller.TeacherPlate()->IsWindowVisible()) << "hidden until the display area places it";
    EXPECT_FALSE(card.IsWindowVisible()) << "the card too";
    // Places the plate as the display area would, so that its card becomes visible and clickable.
    controller.TeacherPlate()->MoveTo({434, 453, 800, 600});

    // The room echoes the teacher's own messages: nothing opens, closes or moves on.
    ImMessageOrigin own = kTeacher;
    own.own = true;
    for (const std::string& echo : {Start(), Next(5), Stop()})
        side.Receive(echo, own);
    EXPECT_EQ(side.display.opens + side.display.closes, 0);
    EXPECT_EQ(card.QuestionNumber(), 1);
    ASSERT_EQ(side.TeacherCard(), &card);

    // Only the first answer per sender and question counts. Ann's repeat and her change to C are
    // ignored, Bob's B counts, and his answer to question 2 waits. Letters outside A to D, lower
    // case, two letters or none count nowhere. That gives B = 2.
    side.Receive(Answer("B", 1), kStudentA);
    side.Receive(Answer("B", 1), kStudentA); // the same sender again
    side.Receive(Answer("C", 1), kStudentA); // and changing its mind
    side.Receive(Answer("B", 1), kStudentB);
    side.Receive(Answer("A", 2), kStudentB); // another question
    for (const char* letter : {"E", "a", "AB", ""})
        side.Receive(Answer(letter, 1), {"room", "s9", "x", false, false, std::string("s9") + letter + "@localhost"});
    EXPECT_EQ(Tallies(card), (std::vector<std::wstring>{L"0", L"2", L"0", L"0"}));

    // Publish B, then next: the counts restart and show 0 at the next tick.
    Click(*card.m_options[1]);
    EXPECT_EQ(card.m_label.GetWindowText(), L"正确答案为 : B");
    ASSERT_TRUE(card.m_publish.IsWindowEnabled());
    Click(card.m_publish);
    EXPECT_FALSE(card.m_publish.IsWindowVisible());
    EXPECT_TRUE(card.m_next.IsWindowVisible());
    // Once published the options are locked. A locked option shows checked state 2, and the label
    // keeps B.
    Click(*card.m_options[2]); // locked once published
    EXPECT_EQ(card.m_options[2]->m_checkedState, 2);
    EXPECT_EQ(card.m_label.GetWindowText(), L"正确答案为 : B");
    // Next moves to question 2. Tallies, label, options and the Publish button all reset.
    Click(card.m_next);
    EXPECT_EQ(card.QuestionNumber(), 2);
    EXPECT_EQ(Tallies(card), (std::vector<std::wstring>{L"0", L"0", L"0", L"0"}));
    EXPECT_EQ(card.m_label.GetWindowText(), kTeacherPrompt);
    EXPECT_FALSE(card.m_publish.IsWindowEnabled());
    for (auto& option : card.m_options)
        EXPECT_EQ(option->m_checkedState, 0);
    // Open, publish and next: three messages, the last two equal to what a student would receive.
    ASSERT_EQ(side.sent.size(), 3u);
    EXPECT_EQ(side.sent[1], Publish("B", 1));
    EXPECT_EQ(side.sent[2], Next(2));

    // Question 2: a sender who answered question 1 counts again; a late answer to 1 does not.
    side.Receive(Answer("A", 2), kStudentA);
    side.Receive(Answer("D", 1), kStudentB);
    EXPECT_EQ(Tallies(card), (std::vector<std::wstring>{L"1", L"0", L"0", L"0"}));

    // Its destruction tells the students.
    controller.DestroyPlates();
    EXPECT_EQ(side.SentCodes().back(), "8002");
}

TEST(AnswerCardStudent, SubmitsOnceAndShowsThePublishedAnswer)
{
    Side side;
    auto& controller = *side.controller;
    controller.EnsureHandler(true);
    side.Receive(Start(), kTeacher);
    ASSERT_EQ(side.display.opens, 1);
    AnswerCardStudentDlg& card = *side.StudentCard();
    controller.StudentPlate()->MoveTo({434, 453, 800, 600});
    EXPECT_EQ(card.QuestionNumber(), 1);
    EXPECT_EQ(card.m_label.GetWindowText(), kStudentPrompt);
    // Submit stays disabled and no answer is shown until an option is chosen.
    EXPECT_FALSE(card.m_submit.IsWindowEnabled());
    EXPECT_FALSE(card.m_answer.IsWindowVisible());

    // Options act as a single choice: B clears A, and clicking B again clears it and restores the
    // prompt.
    Click(*card.m_options[0]);
    Click(*card.m_options[1]); // replaces A
    EXPECT_EQ(card.m_label.GetWindowText(), L"您选择的答案是 : B");
    EXPECT_EQ(card.m_options[0]->m_checkedState, 0);
    Click(*card.m_options[1]); // cleared again
    EXPECT_EQ(card.m_label.GetWindowText(), kStudentPrompt);
    EXPECT_FALSE(card.m_submit.IsWindowEnabled());
    Click(*card.m_options[1]);
    // Submit sends one answer with the card's question number. It then locks every option in
    // checked state 2, selected or not.
    Click(card.m_submit);
    EXPECT_EQ(side.sent, std::vector<std::string>{Answer("B", 1)});
    EXPECT_FALSE(card.m_submit.IsWindowEnabled());
    Click(*card.m_options[3]); // locked after submitting
    EXPECT_EQ(card.m_options[3]->m_checkedState, 2);
    EXPECT_EQ(card.m_options[1]->m_checkedState, 2);
    EXPECT_EQ(card.m_label.GetWindowText(), L"您选择的答案是 : B");

    // The published answer, even with a student's identity on it (the code decides).
    side.Receive(inclass::PrintInClassXml("8004", {{"SendIdentity", "1"}, {"QueSeqence", "1"}, {"PubAnswer", "C"}}),
                 kTeacher);
    EXPECT_TRUE(card.m_answer.IsWindowVisible());
    EXPECT_EQ(card.m_answer.GetWindowText(), L"C");
    EXPECT_FALSE(card.m_label.IsWindowVisible());
    // Showing the published answer hides the label and swaps the plate's background picture.
    EXPECT_EQ(controller.StudentPlate()->BackImageName(), L"CorrectAnswerBack.png");

    // Next question: a fresh card at question 2.
    side.Receive(Next(2), kTeacher);
    EXPECT_EQ(side.StudentCard(), &card);
    EXPECT_EQ(card.QuestionNumber(), 2);
    EXPECT_EQ(controller.StudentPlate()->BackImageName(), L"cardback.png");
    EXPECT_FALSE(card.m_answer.IsWindowVisible());
    EXPECT_TRUE(card.m_submit.IsWindowVisible());
    EXPECT_EQ(card.m_label.GetWindowText(), kStudentPrompt);
    for (auto& option : card.m_options)
        EXPECT_EQ(option->m_checkedState, 0);

    // An answer published for another question moves the card past it.
    side.Receive(Publish("A", 4), kTeacher);
    EXPECT_FALSE(card.m_answer.IsWindowVisible());
    EXPECT_EQ(card.QuestionNumber(), 5);

    side.Receive(Stop(), kTeacher);
    EXPECT_EQ(side.display.closes, 1);
    EXPECT_EQ(controller.StudentPlate(), nullptr);
}

// A card opened by a Next message starts at that message's question number. Its submit and the
// later publish both use question 3.
TEST(AnswerCardStudent, ACardOpenedByANextQuestionAnswersThatQuestion)
{
    Side side;
    side.controller->EnsureHandler(true);
    side.Receive(Next(3), kTeacher);
    ASSERT_NE(side.StudentCard(), nullptr);
    AnswerCardStudentDlg& card = *side.StudentCard();
    EXPECT_EQ(card.QuestionNumber(), 3);
    Click(*card.m_options[2]);
    Click(card.m_submit);
    EXPECT_EQ(side.sent, std::vector<std::string>{Answer("C", 3)});
    side.Receive(Publish("D", 3), kTeacher);
    EXPECT_EQ(card.m_answer.GetWindowText(), L"D");
    EXPECT_TRUE(card.m_answer.IsWindowVisible());
}

TEST(AnswerCardStudent, AClosedCardIgnoresAnswersAndAStartOpensANewOne)
{
    Side side;
    auto& controller = *side.controller;
    controller.EnsureHandler(true);
    side.Receive(Start(), kTeacher);
    TransBackDialog* plate = controller.StudentPlate();
    ASSERT_NE(plate, nullptr);
    plate->MoveTo({434, 453, 800, 600});
    HWND plateWindow = plate->m_hWnd;
    // Closing the card clears the plate and the handler's owner at once. The plate's window is
    // destroyed later, so the test waits for it.
    Click(side.StudentCard()->m_close);
    EXPECT_EQ(controller.StudentPlate(), nullptr);
    EXPECT_EQ(controller.StudentHandler()->m_owner, nullptr);
    ASSERT_TRUE(Kit::RunUntil([&] { return !IsWindow(plateWindow); }, 5s)) << "the plate goes after the click";

    // With no card open, answers and publishes neither open nor revive one. Only a Start does, and
    // its card begins again at question 1.
    side.Receive(Answer("A", 1), kStudentA);
    side.Receive(Publish("A", 1), kTeacher);
    EXPECT_EQ(controller.StudentPlate(), nullptr);
    EXPECT_EQ(side.display.opens, 1);

    side.Receive(Start(), kTeacher);
    EXPECT_EQ(side.display.opens, 2);
    ASSERT_NE(side.StudentCard(), nullptr);
    EXPECT_EQ(side.StudentCard()->QuestionNumber(), 1);
}

TEST(AnswerCardTeacher, TheCloseButtonEndsTheQuizAndANewCardStartsAtOne)
{
    Side side;
    auto& controller = *side.controller;
    // Selecting, publishing and moving on send 8004 and 8005. Close then sends 8002, which may
    // arrive after the click returns, so the test waits for it.
    controller.OpenTeacherCard(&side.display)->MoveTo({434, 453, 800, 600});
    Click(*side.TeacherCard()->m_options[0]);
    Click(side.TeacherCard()->m_publish);
    Click(side.TeacherCard()->m_next);
    Click(side.TeacherCard()->m_close);
    EXPECT_EQ(controller.TeacherPlate(), nullptr);
    ASSERT_TRUE(Kit::RunUntil([&] { return side.SentCodes().back() == "8002"; }, 5s));
    EXPECT_EQ(side.SentCodes(), (std::vector<std::string>{"8001", "8004", "8005", "8002"}));

    // A new teacher card starts again at question 1 and sends 8001 again.
    ASSERT_NE(controller.OpenTeacherCard(&side.display), nullptr);
    EXPECT_EQ(side.TeacherCard()->QuestionNumber(), 1);
    EXPECT_EQ(side.SentCodes().back(), "8001");
}

TEST(AnswerCardController, ASecondRoomReachesItsOwnDisplayArea)
{
    auto first = std::make_unique<Side>();
    first->controller->EnsureHandler(true);
    first->Receive(Start(), kTeacher);
    EXPECT_EQ(first->display.opens, 1);
    // The first room ends: its display area unregisters, closes the cards and goes.
    first->controller->UnregisterAll();
    first->controller->DestroyPlates();
    EXPECT_EQ(first->controller->DisplayWindow(), nullptr);
    first->display.DestroyWindow();

    FakeDisplay second;
    // Set by hand because Open is not used. The close message on this display needs the
    // controller.
    second.controller = first->controller.get();
    ASSERT_TRUE(second.Create(L"display 2", WS_POPUP | WS_VISIBLE, CRect(0, 0, 800, 600), nullptr));
    // After a new display window is given and the handler is registered again, a Start is opened
    // by the second display, and the plate is owned by it.
    first->controller->SetDisplayWindow(second.m_hWnd);
    first->controller->EnsureHandler(true);
    first->Receive(Start(), kTeacher);
    EXPECT_EQ(second.opens, 1);
    ASSERT_NE(first->StudentCard(), nullptr);
    EXPECT_EQ(first->controller->StudentPlate()->GetOwner(), &second);
    first->controller->DestroyPlates();
    second.DestroyWindow();
}

TEST(AnswerCardController, UnregisteringWhileAHandlerRunsEnds)
{
    Side side;
    auto& controller = *side.controller;
    controller.EnsureHandler(true);
    std::atomic<bool> stop{false};
    std::atomic<int> dispatched{0};
    const std::string body = WriteMessageBody(Answer("A", 1), 33);
    // Dispatches answers continuously from another thread while the UI thread unregisters.
    std::thread receiver([&] {
        while (!stop.load()) {
            side.client.DispatchToHandlers(false, body, kStudentA);
            ++dispatched;
        }
    });
    ASSERT_TRUE(Kit::RunUntil([&] { return dispatched.load() > 20; }, 5s));
    {
        // Unregistering with the lock already held on the same thread must still return. The
        // receiver keeps dispatching until then.
        RecursiveLockGuard held(AnswerCardLock()); // as the display area's clean-up holds it
        controller.UnregisterAll();
    }
    stop = true;
    receiver.join();
    EXPECT_EQ(controller.StudentHandler(), nullptr);
    // Wake-ups queued before unregistering reach a closed inbox and are processed with no effect.
    Kit::ProcessPendingMessages(); // wake-ups of the closed inbox do nothing
}

TEST(AnswerCardLayout, ControlsSitAtTheirPlacesWithTheirPrompts)
{
    Side side;
    auto& controller = *side.controller;
    controller.OpenTeacherCard(&side.display);
    controller.OpenStudentCard(&side.display);
    AnswerCardTeacherDlg& teacher = *side.TeacherCard();
    AnswerCardStudentDlg& student = *side.StudentCard();
    auto at = [](CWnd& control) { return Kit::RectInTopLevel(control.m_hWnd); };
    // Both card kinds share the close button, the four options, the label and a colour-keyed
    // layered window.
    for (AnswerCardDlgBase* card : {static_cast<AnswerCardDlgBase*>(&teacher), static_cast<AnswerCardDlgBase*>(&student)}) {
        CRect window;
        card->GetWindowRect(&window);
        EXPECT_EQ(at(card->m_close), CRect(346, 1, 366, 21)) << "the close picture is 20 x 20";
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(at(*card->m_options[i]), kOptionRects[i]);
        EXPECT_EQ(at(card->m_label), kLabelRect);
        EXPECT_EQ(Kit::Layered(card->m_hWnd).colourKey, kCardKey);
        EXPECT_TRUE(Kit::Layered(card->m_hWnd).flags & LWA_COLORKEY);
    }
    // Publish and Next share one rectangle; only one is visible at a time, and Next starts hidden.
    EXPECT_EQ(at(teacher.m_publish), kActionRect);
    EXPECT_EQ(at(teacher.m_next), kActionRect);
    EXPECT_EQ(at(student.m_submit), kActionRect);
    EXPECT_EQ(at(student.m_answer), kAnswerRect);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(at(teacher.m_tallies[i]), kTallyRects[i]);
    EXPECT_EQ(teacher.m_label.GetWindowText(), kTeacherPrompt);
    EXPECT_EQ(student.m_label.GetWindowText(), kStudentPrompt);
    EXPECT_FALSE(teacher.m_next.IsWindowVisible());

    // The plate: layered, owned by the display window, the card over it; it takes the clicks on its
    // picture, where the card is drawn in its key colour.
    TransBackDialog& plate = *controller.StudentPlate();
    // The plate does not let clicks pass through, and it draws with per-pixel alpha. It is owned
    // by the display window, and its card, owned by the plate, follows MoveTo to the exact
    // rectangle.
    EXPECT_FALSE(plate.GetExStyle() & WS_EX_TRANSPARENT);
    EXPECT_TRUE(Kit::Layered(plate.m_hWnd).perPixelAlpha);
    EXPECT_EQ(plate.GetOwner(), &side.display);
    plate.MoveTo({434, 453, 800, 600});
    CRect card;
    student.GetWindowRect(&card);
    EXPECT_EQ(card, CRect(434, 453, 800, 600));
    EXPECT_TRUE(student.IsWindowVisible());
    EXPECT_EQ(Kit::Owner(student.m_hWnd), plate.m_hWnd);
}
