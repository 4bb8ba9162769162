/*
 * Exercises the in-class sender policy through its public checks only. One parameterized test
 * reads a table of PolicyCase rows, builds the receiver's session, runs CheckInClassSender and
 * expects both the verdict and an empty reason exactly when the row is accepted. Most payloads
 * come from the program's own builders (MakeSpeakerControl, the hand and floor messages, answer
 * cards), so the rows follow what clients really write. Further tests sweep every teacher command
 * against each kind of wrong sender, the room rule of CheckInClassRoom, the stream-address rule of
 * IsAllowedStreamUrl, and ids of unusual form through the floor and silent-notice messages.
 */
#include "im/inclass/SenderPolicy.h"

#include "im/inclass/AnswerCardMessages.h"
#include "im/inclass/InClassJson.h"
#include "im/inclass/InClassTesting.h"
#include "im/inclass/SpeakerControl.h"

#include <gtest/gtest.h>

namespace {

using inclass::testing::LessonSession;

// Senders are given as real JIDs on this domain unless a row says otherwise; the cases treat t1 as
// the lecturer and s1, s2 as students.
constexpr const char* kDomain = "localhost"; // the login's XMPP domain
constexpr const char* kTeacher = "t1@localhost/t1";
constexpr const char* kStudent = "s1@localhost/s1";
constexpr const char* kOther = "s2@localhost/s2";
constexpr const char* kForeignTeacher = "t1@other.example/PC"; // the lecturer's id on another domain
constexpr const char* kOutsider = "x1@localhost/x1";           // in the room, not in the lesson

// Builds a speaker-control payload as its sender's client would write it. 47, 50 and 43 come from
// a student session (role 0) and every other type from the teacher (role 1), with `userId` as that
// session's own id. The default address is the lecturer's stream r1_t1_c1 on host2.test.
std::string Speaker(int type, const std::string& userId, const std::string& url = "rtmp://host2.test:9935/lc/r1_t1_c1")
{
    TRoomSession sender = LessonSession(type == 47 || type == 50 || type == 43 ? 0 : 1, userId);
    // A 43 names the student whose floor ends.
    return inclass::MakeSpeakerControl(type, sender, url, type == 43 ? userId : std::string());
}

// The 37 notice that `userId`'s own client writes, naming that user and carrying his own stream
// address.
std::string SilentNotice(const std::string& userId)
{
    TRoomSession sender = LessonSession(0, userId);
    return inclass::MakeBeginSilentNotice(sender);
}

// Serialize runs before `text` is read, so the row gets the wire text; the rvalue parameter lets
// rows pass temporaries.
std::string Card(TMessageBase&& message)
{
    message.Serialize();
    return message.text;
}

// One row: the msgtype and payload as received, the sender's real JID, the expected verdict and
// the receiver's role.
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
    // The receiver's id follows its role: role 1 gives the lecturer t1, anything else the student
    // s1.
    TRoomSession session = LessonSession(c.receiverRole, c.receiverRole == 1 ? "t1" : "s1");
    inclass::SenderVerdict verdict = inclass::CheckInClassSender(c.msgtype, c.msg, c.sender, session, kDomain);
    EXPECT_EQ(verdict.accepted, c.accepted) << verdict.reason;
    // A refusal without a reason, or an acceptance that carries one, fails here as well.
    EXPECT_EQ(verdict.reason.empty(), c.accepted);
}

// Names become the test names through the lambda at the end, so each must be unique and made of
// letters, digits and underscores. HiddenClearAsLargeNumber sends 297, which is 256 + 41, so a
// reader keeping only the low byte, as ReadMMType does, would see a 41; the row expects refusal
// because "MMType" must be the msgtype itself. FloorEndByNumberFromVideoPane sends 43 as
// MakeSpeakerControl writes it, with the number in "MMType", while MakeStudentSpeakerEnd puts the
// action name there; both forms pass.
INSTANTIATE_TEST_SUITE_P(Cases, SenderPolicy,
    testing::Values(
        PolicyCase { "TeacherBeginsSpeaking", 35, Speaker(35, "t1"), kTeacher, true },
        PolicyCase { "TeacherJidInOtherCase", 35, Speaker(35, "t1"), "T1@localhost/PC", true },
        PolicyCase { "StudentForgesTeacherBegin", 35, Speaker(35, "t1"), kStudent, false },
        PolicyCase { "UnknownRealJid", 35, Speaker(35, "t1"), "", false },
        PolicyCase { "TeacherDomainInOtherCase", 35, Speaker(35, "t1"), "t1@LocalHost/PC", true },
        PolicyCase { "UserPartOnly", 35, Speaker(35, "t1"), "t1", false },
        PolicyCase { "DomainOnly", 35, Speaker(35, "t1"), "t1.example/t1", false },
        PolicyCase { "LecturerIdOnAnotherDomain", 35, Speaker(35, "t1"), kForeignTeacher, false },
        PolicyCase { "LecturerIdOnASubdomain", 45, "", "t1@evil.localhost/PC", false },
        PolicyCase { "LecturerIdAsDomainSuffix", 45, "", "t1@xlocalhost", false },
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
        PolicyCase { "OwnHandFromAnotherDomain", 39, R"({"MMType":39,"RoomID":"r1","StudentJid":"s1"})", "s1@other.example/PC", false },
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
        // The teacher opens a student's "SpeakUrl" as that student: only the sender's own stream.
        PolicyCase { "StudentsOwnStreamOnHost1", 47, Speaker(47, "s1", "rtmp://host1.test:9935/lc/r1_s1_c1"), kStudent, true, 1 },
        PolicyCase { "StudentShowsAnothersStream", 47, Speaker(47, "s1", "rtmp://host2.test:9935/lc/r1_s2_c1"), kStudent, false, 1 },
        PolicyCase { "StudentShowsTheLecturersStream", 47, Speaker(47, "s1", "rtmp://host2.test:9935/lc/r1_t1_c1"), kStudent, false, 1 },
        PolicyCase { "StudentVoiceIsAnothers", 50, Speaker(50, "s1", "rtmp://host2.test:9935/lc/r1_s2_c1"), kStudent, false, 1 },
        PolicyCase { "OwnStreamOfAnotherRoom", 47, Speaker(47, "s1", "rtmp://host2.test:9935/lc/r2_s1_c1"), kStudent, false, 1 },
        PolicyCase { "OwnStreamOfAnotherCourse", 50, Speaker(50, "s1", "rtmp://host2.test:9935/lc/r1_s1_c2"), kStudent, false, 1 },
        PolicyCase { "OwnStreamNameWithATail", 47, Speaker(47, "s1", "rtmp://host2.test:9935/lc/r1_s1_c1_s2"), kStudent, false, 1 },
        PolicyCase { "StudentSendsNoAddress", 47, Speaker(47, "s1", ""), kStudent, false, 1 },
        PolicyCase { "StudentAddressIsANumber", 50, R"({"MMType":50,"RoomID":"r1","UserID":"s1","SpeakUrl":5})", kStudent, false, 1 },
        PolicyCase { "TeacherStartsQuiz", 33, Card(AnswerCardStartMessage()), kTeacher, true },
        PolicyCase { "StudentStartsQuiz", 33, Card(AnswerCardStartMessage()), kStudent, false },
        PolicyCase { "StudentPublishesAnswer", 33, Card(AnswerCardPubAnswerMessage("A", 1)), kStudent, false },
        PolicyCase { "StudentAnswers", 33, Card(AnswerCardSendAnswerMessage("B", 1)), kStudent, true },
        PolicyCase { "AnswerCardNotXml", 33, "<Melno", kTeacher, false },
        PolicyCase { "RoomTextFromAnyone", 4, "hello", kOther, true },
        // A notice that one falls silent (37) names its sender, or comes from the lecturer.
        PolicyCase { "OwnSilentNotice", 37, SilentNotice("s2"), kOther, true },
        PolicyCase { "SilentNoticeNamingAnotherStudent", 37, SilentNotice("s1"), kOther, false },
        PolicyCase { "SilentNoticeNamingTheLecturer", 37, SilentNotice("t1"), kOutsider, false },
        PolicyCase { "SilentNoticeWithoutUser", 37, R"({"MMType":37,"RoomID":"r1"})", kStudent, false },
        PolicyCase { "LecturersSilentNotice", 37, SilentNotice("s1"), kTeacher, true },
        PolicyCase { "SilentNoticeFromTheLecturersNameElsewhere", 37, SilentNotice("t1"), kForeignTeacher, false },
        PolicyCase { "PlainTextIn38", 38, "x", kOutsider, true },
        // The action hidden inside the payload decides: it must be the msgtype's own.
        PolicyCase { "HiddenClearIn37", 37, R"({"MMType":41,"RoomID":"r1","StudentJid":"all"})", kOutsider, false },
        PolicyCase { "HiddenClearInOwnHand", 39, R"({"MMType":41,"RoomID":"r1","StudentJid":"x1"})", kOutsider, false },
        PolicyCase { "HiddenClearInOwnLoweredHand", 40, R"({"MMType":41,"RoomID":"r1","StudentJid":"s1"})", kStudent, false },
        PolicyCase { "HiddenHandOfAnotherIn37", 37, R"({"MMType":39,"RoomID":"r1","StudentJid":"s1"})", kOther, false },
        PolicyCase { "HiddenClearAsLargeNumber", 37, R"({"MMType":297,"RoomID":"r1","StudentJid":"all"})", kOutsider, false },
        PolicyCase { "HiddenClassEndIn37", 37, inclass::MakeSpeakerControl(36, LessonSession(0, "s2"), ""), kOther, false },
        PolicyCase { "HiddenClassEndIn38", 38, R"({"MType":"TEACHER_END_SPEAKER","RoomID":"r1"})", kOutsider, false },
        PolicyCase { "HiddenClassEndAsMMTypeText", 37, R"({"MMType":"TEACHER_END_SPEAKER","RoomID":"r1"})", kOutsider, false },
        PolicyCase { "HiddenClassEndInOwnFloorEnd", 43, R"({"MMType":43,"MType":"TEACHER_END_SPEAKER","RoomID":"r1","UserID":"s1"})", kStudent, false },
        PolicyCase { "HiddenUnknownActionIn37", 37, R"({"MMType":37,"MType":"STUDENT_END_HANDLER"})", kOutsider, false },
        PolicyCase { "LecturersClassEndIn42", 42, R"({"MMType":42,"MType":"TEACHER_END_SPEAKER","RoomID":"r1"})", kTeacher, false },
        PolicyCase { "FloorEndByNumberFromVideoPane", 43, Speaker(43, "s1"), kStudent, true },
        PolicyCase { "FloorLeftByMMTypeText", 42, R"({"MMType":"42","RoomID":"r1","UserID":"s1"})", kTeacher, true }),
    [](const testing::TestParamInfo<PolicyCase>& info) { return info.param.name; });

// Every teacher command, as the program writes it: obeyed from the lecturer only, on the login's
// domain.
TEST(SenderPolicyTable, TeacherCommandsAreObeyedFromTheLecturerOnly)
{
    // The lecturer's own session builds the 41 and 42 payloads, as the teacher's client would.
    const TRoomSession teacher = LessonSession();
    const struct {
        unsigned char msgtype;
        std::string msg;
    } commands[] = {
        { 34, R"({"MessageCode":"5000"})" },
        { 35, Speaker(35, "t1") },
        { 36, Speaker(36, "t1") },
        { 41, inclass::MakeHandsCleared(teacher) },
        { 42, inclass::MakeStudentSpeakerStart(teacher, "s1") },
        { 45, "" },
        { 46, Speaker(46, "t1") },
        { 48, Speaker(48, "t1") },
        { 49, Speaker(49, "t1") },
        { 51, R"({"TOJID":"s1","RTMPURL":"","METRONOMEHZ":"","METRONOMETEMPO":"","METRONOMEPLAY":""})" },
        { 52, Speaker(52, "t1") },
    };
    // The receiver is the student s1, whose session takes t1 as its lecturer.
    const TRoomSession student = LessonSession(0, "s1");
    for (const auto& command : commands) {
        EXPECT_TRUE(inclass::CheckInClassSender(command.msgtype, command.msg, kTeacher, student, kDomain).accepted)
            << int(command.msgtype);
        // Each command is refused from a student, a room member outside the lesson, the lecturer's
        // node on another domain, a bare node with no domain and an empty real JID.
        for (const char* sender : { kStudent, kOutsider, kForeignTeacher, "t1", "" })
            EXPECT_FALSE(inclass::CheckInClassSender(command.msgtype, command.msg, sender, student, kDomain).accepted)
                << int(command.msgtype) << " from " << sender;
    }
}

// A control message acts only when sent in the lesson's own room: the lecturer's commands in another
// room both clients are in, or before any lesson room is open, do nothing. Chat text is any room's.
TEST(SenderPolicyTable, ControlMessagesComeFromTheLessonRoomOnly)
{
    const TRoomSession student = LessonSession(0, "s1");
    // The same student with no lesson room id, so no room name can match it.
    TRoomSession noLesson = student;
    noLesson.UserRoomID.clear();
    // `session` is a reference; both objects it binds outlive the loop.
    const struct {
        std::string room;
        const TRoomSession& session;
        bool control;
        bool chat;
    } cases[] = {
        { "r1", student, true, true },
        { "r2", student, false, true },
        { "R1", student, false, true }, // the session's id as it stands
        { "", student, false, true },
        { "r1", noLesson, false, true },
    };
    for (const auto& c : cases) {
        // Every type listed here, including the plain-text 38 and the unlisted 200, is held to the
        // lesson room; only 1 and 4 pass as chat from any room.
        for (unsigned char msgtype : { 33, 34, 35, 39, 41, 42, 45, 51, 52, 38, 200 })
            EXPECT_EQ(inclass::CheckInClassRoom(msgtype, c.room, c.session).accepted, c.control)
                << int(msgtype) << " in \"" << c.room << "\"";
        for (unsigned char msgtype : { 1, 4 })
            EXPECT_EQ(inclass::CheckInClassRoom(msgtype, c.room, c.session).accepted, c.chat)
                << int(msgtype) << " in \"" << c.room << "\"";
    }
}

TEST(StreamUrl, OnlyTheSessionsHostsAndPlainStreamNames)
{
    TRoomSession session = LessonSession();
    // The empty text means nothing to play and passes.
    EXPECT_TRUE(inclass::IsAllowedStreamUrl("", session));
    EXPECT_TRUE(inclass::IsAllowedStreamUrl("rtmp://host1.test:9935/lc/r1_s1_c1", session));
    EXPECT_TRUE(inclass::IsAllowedStreamUrl("rtmp://host2.test/lc/r1_s1_c1", session));
    // Refused in turn: a port with a letter, a host that only begins with a session host, user
    // info before the host, an application other than lc, an empty stream name and a ".." segment.
    EXPECT_FALSE(inclass::IsAllowedStreamUrl("rtmp://host2.test:99x/lc/r1", session));
    EXPECT_FALSE(inclass::IsAllowedStreamUrl("rtmp://host2.test.evil:9935/lc/r1", session));
    EXPECT_FALSE(inclass::IsAllowedStreamUrl("rtmp://user@host2.test/lc/r1", session));
    EXPECT_FALSE(inclass::IsAllowedStreamUrl("rtmp://host2.test:9935/other/r1", session));
    EXPECT_FALSE(inclass::IsAllowedStreamUrl("rtmp://host2.test:9935/lc/", session));
    EXPECT_FALSE(inclass::IsAllowedStreamUrl("rtmp://host2.test:9935/lc/../r1", session));
    // Bounds: the port is 1 to 65535, has at least one digit and is not all zeros; the stream name
    // has at most 128 characters, and the 100 KiB name is refused as well.
    const struct {
        std::string url;
        bool allowed;
    } cases[] = {
        { "rtmp://host2.test:1/lc/r1", true },
        { "rtmp://host2.test:65535/lc/r1", true },
        { "rtmp://host2.test:0/lc/r1", false },
        { "rtmp://host2.test:00000/lc/r1", false },
        { "rtmp://host2.test:65536/lc/r1", false },
        { "rtmp://host2.test:99999/lc/r1", false },
        { "rtmp://host2.test:/lc/r1", false },
        { "rtmp://host2.test/lc/" + std::string(128, 'a'), true },
        { "rtmp://host2.test/lc/" + std::string(129, 'a'), false },
        { "rtmp://host2.test/lc/" + std::string(100 * 1024, 'a'), false },
    };
    // Only the first 60 characters are printed, so the 100 KiB case keeps the failure message
    // readable.
    for (const auto& c : cases)
        EXPECT_EQ(inclass::IsAllowedStreamUrl(c.url, session), c.allowed) << c.url.substr(0, 60);
}

// What a teacher's client writes for a student with a school's id, every other participant's client
// accepts: one stream-address rule on both sides, the addresses never empty.
TEST(StreamUrl, TheFloorGivenToStudentsWithSchoolIdsPassesEveryReceiver)
{
    const TRoomSession teacher = LessonSession();
    // Ids with a dot, an underscore and a hyphen, a '+' and an '@', and non-ASCII letters; each
    // pass takes its own copy of the id.
    for (const std::string id : { "li.wei", "zhang_san-2", "ann+x@school.example", "李伟" }) {
        SCOPED_TRACE(id);
        const std::string jid = id + "@localhost/pc";
        for (const auto& [type, text] : { std::pair { 42, inclass::MakeStudentSpeakerStart(teacher, id) },
                                          std::pair { 43, inclass::MakeStudentSpeakerEnd(teacher, id) } }) {
            // Both addresses must be present: StudentSpeakerMessage writes an empty text when the
            // session has no stream for the id.
            const auto payload = inclass::ParseJsonObject(text);
            ASSERT_TRUE(payload);
            EXPECT_NE((*payload)["SpeakUrl"].asString(), "");
            EXPECT_NE((*payload)["SendUrl"].asString(), "");
            // The named student and an uninvolved student both accept the message from the
            // lecturer.
            for (const TRoomSession& receiver : { LessonSession(0, id), LessonSession(0, "s2") })
                EXPECT_TRUE(inclass::CheckInClassSender(type, text, kTeacher, receiver, kDomain).accepted) << text;
        }
        // The student's own notice (37) carries its address, which the teacher accepts from the
        // student. An id with '@' is no JID's node: nobody's JID names that student (nor its hand or
        // its floor), so its address is checked on the lecturer's copy alone.
        const std::string notice = SilentNotice(id);
        // The notice carries the student's own host2 address.
        EXPECT_NE((*inclass::ParseJsonObject(notice))["SpeakUrl"].asString(), "");
        // The lecturer's copy of the notice is accepted at an uninvolved student.
        EXPECT_TRUE(inclass::CheckInClassSender(37, notice, kTeacher, LessonSession(0, "s2"), kDomain).accepted) << notice;
        EXPECT_EQ(inclass::CheckInClassSender(37, notice, jid, LessonSession(), kDomain).accepted,
                  id.find('@') == std::string::npos)
            << notice;
    }
}

} // namespace
