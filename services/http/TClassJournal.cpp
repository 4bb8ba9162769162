/*
 * Reports class entry and exit to the journal service. Each public report method names one
 * JournalCall and hands it to Report. Report runs a thread that builds a TClassJournal from the
 * session singleton, builds the query path for that call, reads the endpoint in force and posts to
 * it, while the caller blocks until that thread ends. TextOf maps each call to a service path, a
 * course category and the name of the id parameter.
 */
#include "services/http/TClassJournal.h"

#include "services/http/ApiHost.h"
#include "services/http/UrlEncode.h"
#include "services/http/myCInternet.h"
#include "services/storage/TRoomSession.h"

#include "runtime/Log.h"

#include "platform/Thread.h"

namespace {

struct CallText {
    const char* path;
    const char* category;
    const char* idKey;
};

// Schedule calls use category "o" with scheduleId, lesson calls category "l" with lessonId; a
// value outside the enum yields empty texts.
CallText TextOf(JournalCall call)
{
    switch (call) {
    case JournalCall::LecturerEnterClassSchedule:
        return {"/ds/cm/teachingjournal/lecturerenterclass.do?", "o", "&scheduleId="};
    case JournalCall::LecturerLeaveClassSchedule:
        return {"/ds/cm/teachingjournal/lecturerleaveclass.do?", "o", "&scheduleId="};
    case JournalCall::StudentEnterClassSchedule:
        return {"/ds/cm/learningjournal/studententerclass.do?", "o", "&scheduleId="};
    case JournalCall::LecturerEnterClassLesson:
        return {"/ds/cm/teachingjournal/lecturerenterclass.do?", "l", "&lessonId="};
    case JournalCall::LecturerLeaveClassLesson:
        return {"/ds/cm/teachingjournal/lecturerleaveclass.do?", "l", "&lessonId="};
    case JournalCall::StudentEnterClassLesson:
        return {"/ds/cm/learningjournal/studententerclass.do?", "l", "&lessonId="};
    case JournalCall::StudentLeaveClassLesson:
        return {"/ds/cm/learningjournal/studentleaveclass.do?", "l", "&lessonId="};
    }
    return {"", "", ""};
}

} // namespace

TClassJournal::TClassJournal()
{
    const TRoomSession& session = TRoomSession::Instance();
    lecturerId = session.GetLecturerId();
    courseId = session.GetCourseID();
    // The schedule id is kept in id and sent under either parameter name, scheduleId or lessonId.
    id = session.GetScheduleId();
}

// Also stores the call's category in courseCategory. For LecturerEnterClassLesson the result is
// "/ds/cm/teachingjournal/lecturerenterclass.do?lecturerId=…&courseId=…&courseCategory=l&lessonId=…",
// each value percent-encoded.
std::string TClassJournal::BuildPath(JournalCall call)
{
    const CallText text = TextOf(call);
    courseCategory = text.category;
    return std::string(text.path) + "lecturerId=" + PercentEncode(lecturerId) + "&courseId=" + PercentEncode(courseId) +
           "&courseCategory=" + PercentEncode(courseCategory) + text.idKey + PercentEncode(id);
}

void PostJournal(const std::string& host, const std::string& path, const std::string& method, int port)
{
    // Sends with an empty third argument and no body of length 0.
    myCInternet::SendRequest(host, port, "", method, path, nullptr, 0);
}

void TClassJournal::Report(JournalCall call)
{
    // The thread is local and is joined below before Report returns.
    platform::Thread thread;
    const bool started = thread.Start([call] {
        // The session is read now, on the report thread, while the caller waits.
        TClassJournal record;
        const std::string path = record.BuildPath(call);
        const ApiEndpoint endpoint = GetApiEndpoint();
        PostJournal(endpoint.host, path, "POST", endpoint.port);
    });
    if (!started) {
        LOG_ERROR("journal", "report thread could not be created; nothing sent");
        return;
    }
    // Joins in one-second steps with no overall bound, so Report blocks for as long as the request
    // takes.
    while (!thread.JoinFor(std::chrono::seconds(1))) {
    }
}

void TClassJournal::ReportLecturerEnterClassSchedule() { Report(JournalCall::LecturerEnterClassSchedule); }
void TClassJournal::ReportLecturerLeaveClassSchedule() { Report(JournalCall::LecturerLeaveClassSchedule); }
void TClassJournal::ReportStudentEnterClassSchedule() { Report(JournalCall::StudentEnterClassSchedule); }
void TClassJournal::ReportLecturerEnterClassLesson() { Report(JournalCall::LecturerEnterClassLesson); }
void TClassJournal::ReportLecturerLeaveClassLesson() { Report(JournalCall::LecturerLeaveClassLesson); }
void TClassJournal::ReportStudentEnterClassLesson() { Report(JournalCall::StudentEnterClassLesson); }
void TClassJournal::ReportStudentLeaveClassLesson() { Report(JournalCall::StudentLeaveClassLesson); }
