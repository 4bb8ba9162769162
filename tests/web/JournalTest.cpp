// The seven attendance-journal calls against the recording server, byte for byte.
#include "services/http/ApiHost.h"
#include "services/http/TClassJournal.h"
#include "services/storage/TRoomSession.h"

#include "platform/Thread.h"

#include "tests/support/Stack.h"

#include <gtest/gtest.h>

using melno::test::HttpRecorder;

namespace {

// Checks that each static TClassJournal report call sends one exact POST to the recorder set by
// SetApiEndpoint, built from the TRoomSession singleton. Call pairs a report function with its
// path-and-category prefix and its id key. The expected target joins prefix, lecturerId, courseId,
// courseCategory, id key and ScheduleId. Since the session is process-wide, each test sets the
// fields it relies on.
struct Call {
    void (*report)();
    std::string pathAndCategory; // before the id key
    std::string idKey;
};

// This is the whole raw request, with fixed headers, Content-Length 0 and no body, so any extra or
// reordered header fails the comparison.
std::string Expected(const HttpRecorder& server, const std::string& target)
{
    return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) +
           "\r\nUser-Agent: WinInetGet/0.1\r\nContent-Length: 0\r\n\r\n";
}

} // namespace

TEST(Journal, EachCallSendsItsExactRequest)
{
    HttpRecorder server;
    SetApiEndpoint({"127.0.0.1", server.Port()});
    TRoomSession& session = TRoomSession::Instance();
    session.LecturerId = "T9";
    session.UserCourseID = "C7";
    session.ScheduleId = "S5";

    // Schedule calls use category o with scheduleId, and lesson calls use l with lessonId, both
    // filled from ScheduleId. The first target is therefore the path followed by
    // ?lecturerId=T9&courseId=C7&courseCategory=o&scheduleId=S5.
    const std::vector<Call> calls = {
        {&TClassJournal::ReportLecturerEnterClassSchedule, "/ds/cm/teachingjournal/lecturerenterclass.do?", "o&scheduleId="},
        {&TClassJournal::ReportLecturerLeaveClassSchedule, "/ds/cm/teachingjournal/lecturerleaveclass.do?", "o&scheduleId="},
        {&TClassJournal::ReportStudentEnterClassSchedule, "/ds/cm/learningjournal/studententerclass.do?", "o&scheduleId="},
        {&TClassJournal::ReportLecturerEnterClassLesson, "/ds/cm/teachingjournal/lecturerenterclass.do?", "l&lessonId="},
        {&TClassJournal::ReportLecturerLeaveClassLesson, "/ds/cm/teachingjournal/lecturerleaveclass.do?", "l&lessonId="},
        {&TClassJournal::ReportStudentEnterClassLesson, "/ds/cm/learningjournal/studententerclass.do?", "l&lessonId="},
        {&TClassJournal::ReportStudentLeaveClassLesson, "/ds/cm/learningjournal/studentleaveclass.do?", "l&lessonId="},
    };
    for (const Call& call : calls)
        call.report(); // each returns once its request is answered

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), calls.size());
    // Matching by index relies on the requests reaching the server in the order the calls ran.
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const std::string target =
            calls[i].pathAndCategory + "lecturerId=T9&courseId=C7&courseCategory=" + calls[i].idKey + "S5";
        EXPECT_EQ(requests[i].raw, Expected(server, target)) << i;
    }
}

TEST(Journal, ValuesAreReadWhenTheCallRunsAndSentEncoded)
{
    HttpRecorder server;
    server.SetResponse("/ds/cm/learningjournal/studentleaveclass.do", 500, "error page");
    SetApiEndpoint({"127.0.0.1", server.Port()});
    TRoomSession& session = TRoomSession::Instance();
    session.LecturerId = "";
    session.UserCourseID = "a b&lessonId=1";
    session.ScheduleId = "课1";

    TClassJournal constructedBefore; // the calls read the session themselves
    session.LecturerId = "L2";
    TClassJournal::ReportStudentLeaveClassLesson(); // an error status: no retry, the caller goes on
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // L2 is sent although it was set after construction. Space, ampersand and equals are
    // percent-encoded, so the lessonId inside the course id stays within courseId, and the
    // non-ASCII id goes out as percent-encoded UTF-8 bytes.
    EXPECT_EQ(requests[0].target, "/ds/cm/learningjournal/studentleaveclass.do?lecturerId=L2&courseId=a%20b%26lessonId%3D1"
                                  "&courseCategory=l&lessonId=%E8%AF%BE1");
    // The object keeps the value from its construction, and the static call does not use it.
    EXPECT_EQ(constructedBefore.lecturerId, "");
}

TEST(Journal, NoReportThreadMeansNothingIsSent)
{
    HttpRecorder server;
    SetApiEndpoint({"127.0.0.1", server.Port()});
    // Only the next thread start fails, so the first report is dropped and the second goes out.
    platform::Thread::FailNextStartsForTest(1);
    TClassJournal::ReportLecturerEnterClassLesson();
    TClassJournal::ReportLecturerLeaveClassLesson(); // the next one goes out again
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/ds/cm/teachingjournal/lecturerleaveclass.do");
}
