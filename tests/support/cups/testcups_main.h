// A Qt Test main for tests that print: a private CUPS scheduler for the whole
// run (or, when it cannot start, no spooler at all), and the class library's
// application object. The test file defines `server` and `serverProblem`.
#pragma once

#include <QtTest>

#include "testcups.h"
#include "vcl.h"

#define TESTCUPS_MAIN(TestObject)                                                                  \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        TestCupsServer cups;                                                                       \
        if (cups.Start(&serverProblem))                                                            \
            server = &cups;                                                                        \
        else                                                                                       \
            qputenv("CUPS_SERVER", "/nonexistent/cups.sock");                                      \
        InitVcl(argc, argv);                                                                       \
        int result;                                                                                \
        {                                                                                          \
            TestObject t;                                                                          \
            result = QTest::qExec(&t, argc, argv);                                                 \
        }                                                                                          \
        DoneVcl();                                                                                 \
        cups.Stop();                                                                               \
        return result;                                                                             \
    }
