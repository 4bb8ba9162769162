/*
 * Checks the speaker-control writers byte for byte against expected JSON texts, and checks how
 * GetMMType and ReadMMType read "MMType". Each golden case pairs a name with a lambda that builds
 * the text from a LessonSession and with the exact text it must produce. The expected texts use
 * three-space indents, keys in byte order and a final newline. A second table feeds the same text
 * to GetMMType and ReadMMType and compares the integer, the success flag and the low byte.
 */
#include "im/inclass/SpeakerControl.h"

#include "im/inclass/InClassTesting.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using inclass::testing::LessonSession;

// `make` runs inside the test, so each case builds its own session when it runs. `text` is the
// whole expected output, including the trailing "\n".
struct GoldenCase {
    const char* name;
    std::function<std::string()> make;
    std::string text;
};

// The fixture is empty and exists only so the table can be parameterised.
class SpeakerControlGolden : public testing::TestWithParam<GoldenCase> { };

// The whole string is compared, so a change of indent, key order, escaping or the final newline
// fails the case.
TEST_P(SpeakerControlGolden, WritesTheExactBytes) { EXPECT_EQ(GetParam().make(), GetParam().text); }

// The last argument names each instance by GoldenCase::name, so names must be unique and made only
// of letters, digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Cases, SpeakerControlGolden,
    testing::Values(
        GoldenCase { "TeacherBeginSpeaker",
            [] { return inclass::MakeSpeakerControl(35, LessonSession(), "rtmp://host2.test:9935/lc/r1_t1_c1"); },
            "{\n   \"MMType\" : 35,\n   \"MType\" : \"TEACHER_BEGIN_SPEAKER\",\n   \"RoomID\" : \"r1\",\n"
            "   \"SpeakUrl\" : \"rtmp://host2.test:9935/lc/r1_t1_c1\",\n   \"UType\" : \"1\",\n   \"UserID\" : \"t1\"\n}\n" },
        // The end of a student's floor names the student, not the teacher who sends it.
        GoldenCase { "StudentEndSpeakerFromTheMediaPane",
            [] { return inclass::MakeSpeakerControl(43, LessonSession(), "rtmp://host2.test:9935/lc/r1_t1_c1", "s1"); },
            "{\n   \"MMType\" : 43,\n   \"MType\" : \"STUDENT_END_SPEAKER\",\n   \"RoomID\" : \"r1\",\n"
            "   \"SpeakUrl\" : \"rtmp://host2.test:9935/lc/r1_t1_c1\",\n   \"UType\" : \"1\",\n   \"UserID\" : \"s1\"\n}\n" },
        GoldenCase { "TeacherEndSpeakerIgnoresAStudentId",
            [] { return inclass::MakeSpeakerControl(36, LessonSession(), "", "s1"); },
            "{\n   \"MMType\" : 36,\n   \"MType\" : \"TEACHER_END_SPEAKER\",\n   \"RoomID\" : \"r1\",\n"
            "   \"SpeakUrl\" : \"\",\n   \"UType\" : \"1\",\n   \"UserID\" : \"t1\"\n}\n" },
        GoldenCase { "BeginSilentNotice",
            [] {
                // The session must be a named variable because MakeBeginSilentNotice takes a
                // non-const reference, which cannot bind a temporary. As the expected texts show,
                // LessonSession() gives room "r1", user "t1" and UType "1", while (0, "s1") gives
                // UType "0" and user "s1".
                TRoomSession session = LessonSession(0, "s1");
                return inclass::MakeBeginSilentNotice(session);
            },
            "{\n   \"MMType\" : 37,\n   \"RoomID\" : \"r1\",\n   \"SpeakUrl\" : \"rtmp://host2.test:9935/lc/r1_s1_c1\",\n"
            "   \"UType\" : \"0\",\n   \"UserID\" : \"s1\"\n}\n" },
        GoldenCase { "StudentSpeakerStartByTeacher", [] { return inclass::MakeStudentSpeakerStart(LessonSession(), "s1"); },
            "{\n   \"MMType\" : \"STUDENT_BEGIN_SPEAKER\",\n   \"MType\" : \"1\",\n   \"RoomID\" : \"r1\",\n"
            "   \"SendUrl\" : \"rtmp://host1.test:9935/lc/r1_s1_c1\",\n"
            "   \"SpeakUrl\" : \"rtmp://host2.test:9935/lc/r1_s1_c1\",\n   \"UType\" : \"1\",\n   \"UserID\" : \"s1\"\n}\n" },
        GoldenCase { "StudentSpeakerEndByStudent", [] { return inclass::MakeStudentSpeakerEnd(LessonSession(0, "s1"), "s1"); },
            "{\n   \"MMType\" : \"STUDENT_END_SPEAKER\",\n   \"MType\" : \"0\",\n   \"RoomID\" : \"r1\",\n"
            "   \"SendUrl\" : \"rtmp://host1.test:9935/lc/r1_s1_c1\",\n"
            "   \"SpeakUrl\" : \"rtmp://host2.test:9935/lc/r1_s1_c1\",\n   \"UType\" : \"0\",\n   \"UserID\" : \"s1\"\n}\n" },
        GoldenCase { "HandRaised", [] { return inclass::MakeHandRaised(LessonSession(0, "s1"), "s1"); },
            "{\n   \"MMType\" : 39,\n   \"RoomID\" : \"r1\",\n   \"StudentJid\" : \"s1\"\n}\n" },
        GoldenCase { "HandLowered", [] { return inclass::MakeHandLowered(LessonSession(0, "s1"), "s1"); },
            "{\n   \"MMType\" : 40,\n   \"RoomID\" : \"r1\",\n   \"StudentJid\" : \"s1\"\n}\n" },
        GoldenCase { "HandsCleared", [] { return inclass::MakeHandsCleared(LessonSession()); },
            "{\n   \"MMType\" : 41,\n   \"RoomID\" : \"r1\",\n   \"StudentJid\" : \"all\"\n}\n" },
        // A student id that cannot go into a stream address gives empty addresses, not a bent URL.
        GoldenCase { "StudentIdOutsideTheStreamAlphabet", [] { return inclass::MakeStudentSpeakerStart(LessonSession(), "s1/../x"); },
            "{\n   \"MMType\" : \"STUDENT_BEGIN_SPEAKER\",\n   \"MType\" : \"1\",\n   \"RoomID\" : \"r1\",\n"
            "   \"SendUrl\" : \"\",\n   \"SpeakUrl\" : \"\",\n   \"UType\" : \"1\",\n   \"UserID\" : \"s1/../x\"\n}\n" }),
    [](const testing::TestParamInfo<GoldenCase>& info) { return info.param.name; });

// The list holds the nine msgtypes that have an action name. Passing "s1" keeps 43 from coming out
// empty, so every built text must carry its msgtype back as a number.
TEST(SpeakerControl, EveryCatalogueNameRoundTripsThroughGetMMType)
{
    for (int type : { 35, 36, 43, 46, 47, 48, 49, 50, 52 }) {
        std::string text = inclass::MakeSpeakerControl(type, LessonSession(), "", "s1");
        EXPECT_EQ(GetMMType(text), type) << text;
    }
    // For 43, the empty default student id yields an empty text rather than a message that names
    // nobody.
    EXPECT_EQ(inclass::MakeSpeakerControl(43, LessonSession(), ""), ""); // whose floor ends is unknown
    EXPECT_STREQ(inclass::SpeakerActionName(49), "TEACHER_BEGIN_SPEAKER_TO_VIP_TO_DISPLAY_ONLY_VOICE");
    EXPECT_EQ(inclass::SpeakerActionName(37), nullptr);
    // 41 has no action name, so the video-pane writer returns an empty text for it.
    EXPECT_EQ(inclass::MakeSpeakerControl(41, LessonSession(), ""), "");
}

// `low` is checked only when `readable` is true, so the unreadable cases leave it at its default.
struct TypeCase {
    const char* name;
    std::string text;
    int mmType;       // GetMMType
    bool readable;    // ReadMMType
    unsigned char low = 0;
};

class MMTypeRead : public testing::TestWithParam<TypeCase> { };

TEST_P(MMTypeRead, ReadsNumbersOnly)
{
    const TypeCase& c = GetParam();
    EXPECT_EQ(GetMMType(c.text), c.mmType);
    // `low` is preset to 99 so the test can catch a failed read that still writes to the output.
    unsigned char low = 99;
    EXPECT_EQ(ReadMMType(c.text, low), c.readable);
    EXPECT_EQ(low, c.readable ? c.low : 99);
}

// Worked cases: 297 is 256 + 41, so the low byte is 41. -1 gives 255. A missing "MMType" gives 0
// and still counts as readable. 12345678901 does not fit in an int, so it gives -1 and false.
INSTANTIATE_TEST_SUITE_P(Cases, MMTypeRead,
    testing::Values(
        TypeCase { "Number", R"({"MMType":39})", 39, true, 39 },
        TypeCase { "LowEightBits", R"({"MMType":297})", 297, true, 41 },
        TypeCase { "MinusOne", R"({"MMType":-1})", -1, true, 255 },
        TypeCase { "Missing", R"({"RoomID":"r1"})", 0, true, 0 },
        TypeCase { "Name", R"({"MMType":"STUDENT_BEGIN_SPEAKER"})", -1, false },
        TypeCase { "Object", R"({"MMType":{"a":1}})", -1, false },
        TypeCase { "OutOfRange", R"({"MMType":12345678901})", -1, false },
        TypeCase { "NotJson", "MMType=39", -1, false },
        TypeCase { "NotAnObject", "39", -1, false },
        TypeCase { "Empty", "", -1, false }),
    [](const testing::TestParamInfo<TypeCase>& info) { return info.param.name; });

} // namespace
