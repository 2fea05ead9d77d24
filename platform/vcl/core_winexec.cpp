#include "vcl_core.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

unsigned WinExec(const AnsiString &cmdLine, unsigned /*showCmd: every program opens its own window*/)
{
    // The program name ends at the first blank; everything after it, blanks
    // included, is one argument. No shell sees the line.
    const auto blank = cmdLine.find(' ');
    const AnsiString program = cmdLine.substr(0, blank);
    const AnsiString argument = blank == AnsiString::npos ? AnsiString() : cmdLine.substr(blank + 1);
    if (program.empty())
        return 2;  // ERROR_FILE_NOT_FOUND

    QStringList arguments;
    if (blank != AnsiString::npos)
        arguments << QFile::decodeName(QByteArray::fromStdString(argument));

    QString executable = QStandardPaths::findExecutable(QFile::decodeName(QByteArray::fromStdString(program)));
    if (executable.isEmpty()) {
        // No program of that name: let the desktop open the file with what it prefers.
        executable = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        if (executable.isEmpty() || arguments.isEmpty())
            return 2;
    }
    // Detached: the child is re-parented, so no zombie is left behind.
    return QProcess::startDetached(executable, arguments) ? 33 : 2;
}
