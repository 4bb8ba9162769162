/*
 * Checks that BuildPath keeps the key of each empty value, percent-encodes the other values and
 * sets courseCategory from the call.
 */
#include "services/http/TClassJournal.h"

#include <gtest/gtest.h>

TEST(TClassJournal, EmptyValuesKeepTheirKeysAndOtherValuesAreEncoded)
{
    TClassJournal record;
    record.lecturerId = "";
    record.courseId = "c 1&x=2";
    record.id = "";
    EXPECT_EQ(record.BuildPath(JournalCall::StudentLeaveClassLesson),
              "/ds/cm/learningjournal/studentleaveclass.do?lecturerId=&courseId=c%201%26x%3D2&courseCategory=l&lessonId=");
}
