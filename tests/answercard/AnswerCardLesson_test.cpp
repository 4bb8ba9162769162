// A quiz between two clients of one lesson room on a private prosody, each with its own controller
// and display window, under Xvfb: the teacher's card opens the student's, the student answers B
// with the pointer, the teacher sees the tally, publishes B, moves on and closes. Screenshots of
// both cards land in the build folder.
#include "classroom/answercard/testing/FakeDisplay.h"
#include "im/inclass/AnswerCardMessages.h"
#include "im/inclass/XmppInClass.h"
#include "im/xmpp/testing/RecordingPoster.h"
#include "resources/ProgramResources.h"
#include "services/storage/TRoomSession.h"
#include "tests/ui/DisplayFixture.h"
#include "tests/xmpp/XmppTestSupport.h"

#include <filesystem>

using namespace answercard;
using namespace std::chrono_literals;
using answercard::testing::FakeDisplay;
using melno::ui::Kit;

namespace {

const std::string kRoom = "lesson1";

// One participant: an XMPP client in the lesson room, a display window and a controller that sends
// through that client.
struct Participant {
    Participant(std::uintptr_t windowId, const CRect& displayRect)
        : im(windowId)
    {
        controller = std::make_unique<AnswerCardController>(&im.client);
        controller->SetSender([this](TMessageBase& message) {
            message.Serialize();
            im.client.SendRoomMessage(33, kRoom, message.text);
        });
        display.Open(*controller, displayRect);
    }
    ~Participant()
    {
        controller.reset();
        display.DestroyWindow();
    }

    xmpptest::TestClient im;
    FakeDisplay display;
    std::unique_ptr<AnswerCardController> controller;
};

bool InRoom(CXMPPClient& client, std::vector<std::string> jids)
{
    std::vector<TRoomMember> members;
    client.GetRoomMembers(kRoom, members);
    for (const std::string& jid : jids) {
        bool found = false;
        for (const TRoomMember& member : members)
            found |= member.jid == jid;
        if (!found)
            return false;
    }
    return true;
}

class AnswerCardLesson : public melno::test::DisplayTest {
protected:
    // Screen point of a card's control.
    static CPoint On(CWnd& control)
    {
        CRect r;
        control.GetWindowRect(&r);
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    static CPoint At(CWnd& card, int x, int y)
    {
        CRect r;
        card.GetWindowRect(&r);
        return {r.left + x, r.top + y};
    }
    // Whether something other than the card's panel shows inside `rect` of the card.
    bool Drawn(CWnd& card, const CRect& rect)
    {
        const CPoint panel = At(card, 20, 90);
        const std::uint32_t background = ScreenPixel(panel.x, panel.y);
        for (int y = rect.top; y < rect.bottom; ++y)
            for (int x = rect.left; x < rect.right; ++x) {
                const CPoint p = At(card, x, y);
                if (ScreenPixel(p.x, p.y) != background)
                    return true;
            }
        return false;
    }
    // Whether the screen shows what the kit drew in `rect` of the card (some pixels other than the
    // colour key, which lets the windows beneath show), within a bound.
    bool ShowsAsDrawn(CWnd& card, const CRect& rect)
    {
        return Kit::RunUntil(
            [&] {
                int shown = 0;
                for (int y = rect.top; y < rect.bottom; ++y)
                    for (int x = rect.left; x < rect.right; ++x) {
                        const std::uint32_t drawn = Kit::PixelAt(card.m_hWnd, x, y) & 0xFFFFFF;
                        const CPoint p = At(card, x, y);
                        if (drawn == Rgb(kCardKey))
                            continue;
                        if (ScreenPixel(p.x, p.y) != drawn)
                            return false;
                        ++shown;
                    }
                return shown > 0;
            },
            10s);
    }
    void Shot(const char* name)
    {
        Kit::PaintAll();
        const char* binary = std::getenv("MELNO_BINARY_DIR");
        ASSERT_NE(binary, nullptr);
        EXPECT_TRUE(Screen().SaveScreenshot(std::filesystem::path(binary) / name));
    }
};

} // namespace

TEST_F(AnswerCardLesson, TheTeachersCardRunsAQuizOnTheStudentsCard)
{
    // The skin pictures beside the program the clients run as.
    const char* binary = std::getenv("MELNO_BINARY_DIR");
    ASSERT_NE(binary, nullptr);
    std::filesystem::path skin = xmpptest::ProgramFolder() / "Skin";
    if (!std::filesystem::exists(skin))
        std::filesystem::create_directory_symlink(std::filesystem::path(binary) / "bin" / "Skin", skin);
    melno::resources::RegisterProgramResources();

    ScopedRecordingPoster poster;
    TRoomSession& session = TRoomSession::Instance();
    session.UserID = "alice";
    session.LecturerId = "alice";
    session.Role = 1;
    session.UserRoomID = kRoom;

    Participant teacher(21, {0, 0, 600, 360}), student(22, {0, 400, 600, 760});
    auto teacherWiring = inclass::InstallInClassRouting(teacher.im.client);
    auto studentWiring = inclass::InstallInClassRouting(student.im.client);
    teacher.controller->EnsureHandler(false);
    student.controller->EnsureHandler(true);
    ASSERT_TRUE(teacher.im.LoginAndWait("alice"));
    ASSERT_TRUE(student.im.LoginAndWait("bob"));
    teacher.im.client.JoinRoom(kRoom);
    ASSERT_TRUE(melno::test::WaitUntil([&] { return InRoom(teacher.im.client, {"alice"}); }, 10s));
    student.im.client.JoinRoom(kRoom);
    ASSERT_TRUE(melno::test::WaitUntil([&] { return InRoom(student.im.client, {"alice", "bob"}); }, 10s));
    ASSERT_TRUE(melno::test::WaitUntil([&] { return InRoom(teacher.im.client, {"alice", "bob"}); }, 10s));

    // The teacher's card starts the quiz; the student's opens by itself at the bottom right.
    TransBackDialog* teacherPlate = teacher.controller->OpenTeacherCard(&teacher.display);
    ASSERT_NE(teacherPlate, nullptr);
    teacher.display.Place(teacherPlate);
    auto& teacherCard = static_cast<AnswerCardTeacherDlg&>(*teacherPlate->Card());
    ASSERT_TRUE(Kit::RunUntil([&] { return student.controller->StudentPlate() != nullptr; }, 10s));
    auto& studentCard = static_cast<AnswerCardStudentDlg&>(*student.controller->StudentPlate()->Card());
    CRect placed;
    studentCard.GetWindowRect(&placed);
    EXPECT_EQ(placed, CRect(600 - kCardWidth, 760 - kCardHeight, 600, 760));
    EXPECT_EQ(teacher.display.opens, 0) << "the teacher's own start is not a student's";
    EXPECT_TRUE(WaitForScreen(At(studentCard, 42, 58), 0x2096A0)) << "the unchecked box of A";

    // The student answers B.
    ClickAt(On(*studentCard.m_options[1]));
    ASSERT_TRUE(Kit::RunUntil([&] { return studentCard.m_label.GetWindowText() == L"您选择的答案是 : B"; }, 10s));
    ClickAt(On(studentCard.m_submit));
    ASSERT_TRUE(Kit::RunUntil([&] { return !studentCard.m_submit.IsWindowEnabled(); }, 10s));
    // At the next tick of the teacher's tally timer B reads 1.
    ASSERT_TRUE(Kit::RunUntil([&] { return teacherCard.m_tallies[1].GetWindowText() == L"1"; }, 10s));
    EXPECT_EQ(teacherCard.m_tallies[0].GetWindowText(), L"0");
    EXPECT_TRUE(ShowsAsDrawn(teacherCard, kTallyRects[1])) << "the tally of B on the screen";
    EXPECT_TRUE(WaitForScreen(At(studentCard, 126, 58), 0xE28424)) << "B checked";
    Shot("answercard-answered.ppm");

    // The teacher publishes B: the student's card turns to the correct-answer back.
    ClickAt(On(*teacherCard.m_options[1]));
    ASSERT_TRUE(Kit::RunUntil([&] { return teacherCard.m_publish.IsWindowEnabled(); }, 10s));
    ClickAt(On(teacherCard.m_publish));
    ASSERT_TRUE(Kit::RunUntil([&] { return studentCard.m_answer.IsWindowVisible(); }, 10s));
    EXPECT_EQ(studentCard.m_answer.GetWindowText(), L"B");
    EXPECT_EQ(student.controller->StudentPlate()->BackImageName(), L"CorrectAnswerBack.png");
    EXPECT_TRUE(WaitForScreen(At(studentCard, 151, 88), 0x11E07F)) << "the frame around the published answer";
    // The options, the prompt and the submit button are gone from the card.
    for (const CRect& gone : {kOptionRects[0], kOptionRects[1], CRect(25, 112, 145, 130), kActionRect})
        EXPECT_TRUE(Kit::RunUntil([&] { return !Drawn(studentCard, gone); }, 10s)) << gone.left << "," << gone.top;
    Shot("answercard-published.ppm");

    // Next question: both cards start over.
    ASSERT_TRUE(Kit::RunUntil([&] { return teacherCard.m_next.IsWindowVisible(); }, 10s));
    ClickAt(On(teacherCard.m_next));
    ASSERT_TRUE(Kit::RunUntil([&] { return studentCard.QuestionNumber() == 2; }, 10s));
    EXPECT_FALSE(studentCard.m_answer.IsWindowVisible());
    EXPECT_EQ(studentCard.m_label.GetWindowText(), kStudentPrompt);
    EXPECT_EQ(student.controller->StudentPlate()->BackImageName(), L"cardback.png");
    ASSERT_TRUE(Kit::RunUntil([&] { return teacherCard.m_tallies[1].GetWindowText() == L"0"; }, 10s));
    EXPECT_EQ(teacherCard.m_label.GetWindowText(), kTeacherPrompt);
    EXPECT_TRUE(WaitForScreen(At(studentCard, 42, 58), 0x2096A0));

    // Closing the teacher's card closes the student's.
    ClickAt(On(teacherCard.m_close));
    ASSERT_TRUE(Kit::RunUntil([&] { return student.controller->StudentPlate() == nullptr; }, 10s));
    EXPECT_EQ(student.display.closes, 1);
    EXPECT_EQ(teacher.controller->TeacherPlate(), nullptr);

    teacher.controller->UnregisterAll();
    student.controller->UnregisterAll();
    teacher.im.client.Logout();
    student.im.client.Logout();
}
