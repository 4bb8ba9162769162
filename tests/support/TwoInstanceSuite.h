#pragma once
// A test suite sharing one lesson stack (without autopilot) and the teacher's and the student's
// instances on it: starting them is most of a two-instance test's time.
#include "tests/support/Stack.h"

#include <gtest/gtest.h>

namespace melno::test {

class TwoInstanceSuite : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_stack = new LessonStack({.autopilot = false});
        s_teacher = new Instance(*s_stack, "teacher");
        s_student = new Instance(*s_stack, "student");
    }
    static void TearDownTestSuite()
    {
        delete s_student;
        delete s_teacher;
        delete s_stack;
        s_student = s_teacher = nullptr;
        s_stack = nullptr;
    }
    static inline LessonStack* s_stack = nullptr;
    static inline Instance* s_teacher = nullptr;
    static inline Instance* s_student = nullptr;
};

} // namespace melno::test
