#include "im/inclass/SenderPolicy.h"

#include "im/inclass/AnswerCardMessages.h"
#include "im/inclass/InClassTesting.h"
#include "im/inclass/SpeakerControl.h"

#include <gtest/gtest.h>

namespace {

using inclass::testing::LessonSession;

constexpr const char* kTeacher = "t1@localhost/t1";
constexpr const char* kStudent = "s1@localhost/s1";
constexpr const char* kOther = "s2@localhost/s2";

std::string Speaker(int type, const std::string& userId, const std::string& url = "rtmp://host2.test:9935/lc/r1_t1_c1")
{
    TRoomSession sender = LessonSession(type == 47 || type == 50 || type == 43 ? 0 : 1, userId);
    return inclass::MakeSpeakerControl(type, sender, url);
}

std::string Card(TMessageBase&& message)
{
    message.Serialize();
    return message.text;
}

struct PolicyCase {
    const char* name;
    unsigned char msgtype;
    std::string msg;
    std::string sender;
    bool accepted;
    int receiverRole = 0; // the local user: a student unless said
};

class SenderPolicy : public testing::TestWithParam<PolicyCase> { };

TEST_P(SenderPolicy, AcceptsOnlyTheSenderThatMaySend)
{
    const PolicyCase& c = GetParam();
    TRoomSession session = LessonSession(c.receiverRole, c.receiverRole == 1 ? "t1" : "s1");
    inclass::SenderVerdict verdict = inclass::CheckInClassSender(c.msgtype, c.msg, c.sender, session);
    EXPECT_EQ(verdict.accepted, c.accepted) << verdict.reason;
    EXPECT_EQ(verdict.reason.empty(), c.accepted);
}

INSTANTIATE_TEST_SUITE_P(Cases, SenderPolicy,
    testing::Values(
        PolicyCase { "TeacherBeginsSpeaking", 35, Speaker(35, "t1"), kTeacher, true },
        PolicyCase { "TeacherJidInOtherCase", 35, Speaker(35, "t1"), "T1@localhost/PC", true },
        PolicyCase { "StudentForgesTeacherBegin", 35, Speaker(35, "t1"), kStudent, false },
        PolicyCase { "UnknownRealJid", 35, Speaker(35, "t1"), "", false },
        PolicyCase { "UserPartOnly", 35, Speaker(35, "t1"), "t1", true },
        PolicyCase { "DomainOnly", 35, Speaker(35, "t1"), "t1.example/t1", false },
        PolicyCase { "StudentForgesMetronome", 34, R"({"MessageCode":"5000"})", kStudent, false },
        PolicyCase { "TeacherMetronome", 34, R"({"MessageCode":"5000"})", kTeacher, true },
        PolicyCase { "StudentForgesRoomState", 51, R"({"TOJID":"s1"})", kOther, false },
        PolicyCase { "StudentClosesRoom", 45, "", kStudent, false },
        PolicyCase { "TeacherClosesRoom", 45, "", kTeacher, true },
        PolicyCase { "StreamUrlOnAForeignHost", 35, Speaker(35, "t1", "rtmp://evil.test:9935/lc/r1_t1_c1"), kTeacher, false },
        PolicyCase { "StreamUrlWithOptions", 35, Speaker(35, "t1", "rtmp://host2.test:9935/lc/x live=1 -rtmp_app"), kTeacher, false },
        PolicyCase { "StreamUrlOtherScheme", 35, Speaker(35, "t1", "file://host2.test/lc/x"), kTeacher, false },
        PolicyCase { "StreamUrlIsANumber", 36, R"({"MMType":36,"SpeakUrl":5})", kTeacher, false },
        PolicyCase { "StudentRaisesOwnHand", 39, R"({"MMType":39,"RoomID":"r1","StudentJid":"s1"})", kStudent, true },
        PolicyCase { "StudentRaisesAnothersHand", 39, R"({"MMType":39,"RoomID":"r1","StudentJid":"s1"})", kOther, false },
        PolicyCase { "HandRaisedWithoutStudent", 39, R"({"MMType":39})", kStudent, false },
        PolicyCase { "TeacherLowersAHand", 40, R"({"MMType":40,"StudentJid":"s1"})", kTeacher, true },
        PolicyCase { "StudentLowersOwnHand", 40, R"({"MMType":40,"StudentJid":"s1"})", kStudent, true },
        PolicyCase { "StudentLowersAnothersHand", 40, R"({"MMType":40,"StudentJid":"s1"})", kOther, false },
        PolicyCase { "StudentClearsHands", 41, inclass::MakeHandsCleared(LessonSession(0, "s2")), kOther, false },
        PolicyCase { "StudentGivesHimselfTheFloor", 42, inclass::MakeStudentSpeakerStart(LessonSession(0, "s1"), "s1"), kStudent, false },
        PolicyCase { "TeacherGivesTheFloor", 42, inclass::MakeStudentSpeakerStart(LessonSession(), "s1"), kTeacher, true },
        PolicyCase { "StudentEndsOwnFloor", 43, inclass::MakeStudentSpeakerEnd(LessonSession(0, "s1"), "s1"), kStudent, true },
        PolicyCase { "StudentEndsAnothersFloor", 43, inclass::MakeStudentSpeakerEnd(LessonSession(0, "s1"), "s1"), kOther, false },
        PolicyCase { "TeacherSeesStudent", 47, Speaker(47, "s1", "rtmp://host2.test:9935/lc/r1_s1_c1"), kStudent, true, 1 },
        PolicyCase { "StudentReceives47", 47, Speaker(47, "s2", "rtmp://host2.test:9935/lc/r1_s2_c1"), kOther, false, 0 },
        PolicyCase { "47ForAnotherStudent", 47, Speaker(47, "s1", "rtmp://host2.test:9935/lc/r1_s1_c1"), kOther, false, 1 },
        PolicyCase { "TeacherHearsStudent", 50, Speaker(50, "s1", "rtmp://host2.test:9935/lc/r1_s1_c1"), kStudent, true, 1 },
        PolicyCase { "TeacherStartsQuiz", 33, Card(AnswerCardStartMessage()), kTeacher, true },
        PolicyCase { "StudentStartsQuiz", 33, Card(AnswerCardStartMessage()), kStudent, false },
        PolicyCase { "StudentPublishesAnswer", 33, Card(AnswerCardPubAnswerMessage("A", 1)), kStudent, false },
        PolicyCase { "StudentAnswers", 33, Card(AnswerCardSendAnswerMessage("B", 1)), kStudent, true },
        PolicyCase { "AnswerCardNotXml", 33, "<Melno", kTeacher, false },
        PolicyCase { "RoomTextFromAnyone", 4, "hello", kOther, true },
        PolicyCase { "SilentNoticeFromAnyone", 37, inclass::MakeSpeakerControl(36, LessonSession(0, "s2"), ""), kOther, true }),
    [](const testing::TestParamInfo<PolicyCase>& info) { return info.param.name; });

TEST(SenderPolicyTable, EveryTeacherCommandIsTheLecturers)
{
    for (unsigned char type : { 34, 35, 36, 41, 42, 45, 46, 48, 49, 51, 52 })
        EXPECT_EQ(inclass::SenderRuleFor(type), inclass::SenderRule::Lecturer) << int(type);
    EXPECT_EQ(inclass::SenderRuleFor(200), inclass::SenderRule::Anyone);
}

TEST(StreamUrl, OnlyTheSessionsHostsAndPlainStreamNames)
{
    TRoomSession session = LessonSession();
    EXPECT_TRUE(inclass::IsAllowedStreamUrl("", session));
    EXPECT_TRUE(inclass::IsAllowedStreamUrl("rtmp://host1.test:9935/lc/r1_s1_c1", session));
    EXPECT_TRUE(inclass::IsAllowedStreamUrl("rtmp://host2.test/lc/r1_s1_c1", session));
    EXPECT_FALSE(inclass::IsAllowedStreamUrl("rtmp://host2.test:99x/lc/r1", session));
    EXPECT_FALSE(inclass::IsAllowedStreamUrl("rtmp://host2.test.evil:9935/lc/r1", session));
    EXPECT_FALSE(inclass::IsAllowedStreamUrl("rtmp://user@host2.test/lc/r1", session));
    EXPECT_FALSE(inclass::IsAllowedStreamUrl("rtmp://host2.test:9935/other/r1", session));
    EXPECT_FALSE(inclass::IsAllowedStreamUrl("rtmp://host2.test:9935/lc/", session));
    EXPECT_FALSE(inclass::IsAllowedStreamUrl("rtmp://host2.test:9935/lc/../r1", session));
}

} // namespace
