// A Qt Test main for tests that need the class library's application object:
// as QTEST_MAIN, but the application is made by InitVcl and freed by DoneVcl.
#pragma once

#include <QtTest>

#include "vcl.h"

// Builds a test program's whole main around one test class. InitVcl runs first, because the next
// line already uses Application and the test object may need it as soon as it is constructed. The
// inner braces are there for the order of destruction: tc dies at their end, while the application
// object still exists, and DoneVcl runs after that. The result of qExec is held outside the block
// so that it survives until the return.
#define VCL_TEST_MAIN(TestObject)                                                                  \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        InitVcl(argc, argv);                                                                       \
        Application->setAttribute(Qt::AA_Use96Dpi, true);                                          \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        int result = 0;                                                                            \
        {                                                                                          \
            TestObject tc;                                                                         \
            result = QTest::qExec(&tc, argc, argv);                                                \
        }                                                                                          \
        DoneVcl();                                                                                 \
        return result;                                                                             \
    }
