#pragma once
// The attendance journal: tells the web host when a teacher or a student enters or leaves a live
// class. Each report is one POST with an empty body whose parameters travel in the query, built from
// the room session when the report thread runs; the caller waits for that thread, and the reply is
// not looked at.
//
// Every query value is percent-encoded (UTF-8), so an "&" in an id adds no
// parameter and a space no longer makes the request fail; the wait is bounded by the HTTP client's
// time-outs.
#include <string>

enum class JournalCall {
    LecturerEnterClassSchedule,
    LecturerLeaveClassSchedule,
    StudentEnterClassSchedule,
    LecturerEnterClassLesson,
    LecturerLeaveClassLesson,
    StudentEnterClassLesson,
    StudentLeaveClassLesson,
};

class TClassJournal {
public:
    // The four fields from the room session, courseCategory "o".
    TClassJournal();

    static void ReportLecturerEnterClassSchedule();
    static void ReportLecturerLeaveClassSchedule();
    static void ReportStudentEnterClassSchedule();
    static void ReportLecturerEnterClassLesson();
    static void ReportLecturerLeaveClassLesson();
    static void ReportStudentEnterClassLesson();
    static void ReportStudentLeaveClassLesson();

    // Runs the call on a thread of its own and waits for it; nothing is sent when no thread can be
    // made.
    static void Report(JournalCall call);
    // The path and query of the call for this record (courseCategory is set from the call).
    std::string BuildPath(JournalCall call);

    std::string lecturerId;
    std::string courseId;
    std::string courseCategory = "o";
    std::string id;
};

// One POST with an empty body and no extra headers; the result is dropped.
void PostJournal(const std::string& host, const std::string& path, const std::string& method, int port);
