/*
 * Checks TStringList: its line operations in memory, and above all what SaveToFile leaves on disk.
 * The file cases work in a temporary directory of their own, save to a path in it and then read
 * back the bytes, the mode bits and the directory's listing. Failing saves must raise
 * EFCreateError and leave what stood there before as it was. Functions ending in _data supply the
 * rows that the function of the same name fetches, so column names and types must agree between
 * the two.
 */
#include <vcl.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

class tst_Strings : public QObject {
    Q_OBJECT
private slots:
    void textJoinsLinesWithCrLf();
    void assignReplacesLines();
    void namesAndIndex();
    void outOfRangeRaises();
    void saveWritesExactBytes_data();
    void saveWritesExactBytes();
    void saveReplacesLongerFile();
    void saveOntoDirectoryRaisesCreateError();
    void saveIntoMissingDirectoryRaisesCreateError();
    void saveKeepsNoTemporaryFile();
    void saveGivesOnlyReadWriteBits_data();
    void saveGivesOnlyReadWriteBits();
    void saveRefusesReadOnlyFile();
};

// Reads in binary so that CR LF arrives as written. A file that cannot be opened gives an empty
// string, the same as an empty file.
static std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void tst_Strings::textJoinsLinesWithCrLf()
{
    TStringList list;
    QCOMPARE(list.Text(), std::string());
    list.Add("a");
    list.Add("");
    list.Add("\xA0");
    // The last line gets its CR LF too, and an empty line is a bare CR LF: 3 + 2 + 3 = 8 bytes.
    QCOMPARE(list.Text(), std::string("a\r\n\r\n\xA0\r\n"));
}

void tst_Strings::assignReplacesLines()
{
    TStringList a, b;
    a.Add("old");
    b.Add("x");
    b.Add("y");
    a.Assign(b);
    QCOMPARE(a.Count(), 2);
    QCOMPARE(a[0], std::string("x"));
    QCOMPARE(a[1], std::string("y"));
    // Assigning a list to itself must keep its lines; clearing the target before copying would
    // leave none.
    a.Assign(a);
    QCOMPARE(a.Count(), 2);
}

void tst_Strings::namesAndIndex()
{
    TStringList l;
    l.Add("TYPE=STANDARD");
    // The name ends at the first equals sign, so this line gives PATH although its value holds
    // another. A line without one is its own name.
    l.Add("PATH=a=b");
    l.Add("NOEQUALS");
    QCOMPARE(l.Names(0), std::string("TYPE"));
    QCOMPARE(l.Names(1), std::string("PATH"));
    QCOMPARE(l.Names(2), std::string("NOEQUALS"));
    QCOMPARE(l.IndexOf("NOEQUALS"), 2);
    QCOMPARE(l.IndexOf("nothing"), -1);
}

void tst_Strings::outOfRangeRaises()
{
    TStringList l;
    // On an empty list index 0 is already past the end; -1 covers the lower bound.
    QVERIFY_THROWS_EXCEPTION(EStringListError, l.Get(0));
    QVERIFY_THROWS_EXCEPTION(EStringListError, l.Delete(-1));
}

void tst_Strings::saveWritesExactBytes_data()
{
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QByteArray>("bytes");
    // No lines give a file of zero bytes, while the next row's one empty line gives two.
    QTest::newRow("no lines") << QByteArrayList{} << QByteArray();
    QTest::newRow("empty line") << QByteArrayList{""} << QByteArray("\r\n");
    QTest::newRow("ansi bytes untouched")
        << QByteArrayList{"caf\xE9", "\xA0", "  x=  "} << QByteArray("caf\xE9\r\n\xA0\r\n  x=  \r\n");
}

void tst_Strings::saveWritesExactBytes()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    TStringList l;
    for (const auto &line : lines)
        l.Add(line.toStdString());
    const std::string path = dir.filePath("out.txt").toStdString();
    l.SaveToFile(path);
    QCOMPARE(QByteArray::fromStdString(readAll(path)), bytes);
}

void tst_Strings::saveReplacesLongerFile()
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("r.txt").toStdString();
    // The unnamed stream closes at the end of the statement, so the 10000 bytes are on disk before
    // the save. The save writes 7, and a file not cut to that length would show the old tail.
    std::ofstream(path) << std::string(10000, 'x');
    TStringList l;
    l.Add("short");
    l.SaveToFile(path);
    QCOMPARE(readAll(path), std::string("short\r\n"));
}

void tst_Strings::saveOntoDirectoryRaisesCreateError()
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("TARNEL32.Txt").toStdString();
    QVERIFY(::mkdir(path.c_str(), 0755) == 0);
    TStringList l;
    l.Add("x");
    try {
        l.SaveToFile(path);
        QFAIL("no exception");
    } catch (const EFCreateError &e) {
        QCOMPARE(e.Message, "Impossible de créer le fichier " + path);
    }
    // The directory in the way is not counted by QDir::Files, so a count of 0 means that the
    // failed save left no file behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 0);
}

void tst_Strings::saveIntoMissingDirectoryRaisesCreateError()
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("missing/r.txt").toStdString();
    TStringList l;
    QVERIFY_THROWS_EXCEPTION(EFCreateError, l.SaveToFile(path));
}

void tst_Strings::saveKeepsNoTemporaryFile()
{
    QTemporaryDir dir;
    TStringList l;
    l.Add("a");
    l.SaveToFile(dir.filePath("r.txt").toStdString());
    // The first save makes the file and the second replaces it; neither may leave a working file.
    // Hidden entries are listed as well, in case such a file has a name starting with a dot.
    l.SaveToFile(dir.filePath("r.txt").toStdString());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"r.txt"});
}

void tst_Strings::saveGivesOnlyReadWriteBits_data()
{
    // What stands at the name before the save; -1: nothing.
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("link");
    QTest::addColumn<int>("expected");
    // The test runs the save under umask 022, and 0666 without those bits is 0644.
    QTest::newRow("new file") << -1 << false << 0644;
    // An existing file keeps its read and write bits whatever the umask, but loses the rest: 06777
    // & 0666 = 0666.
    QTest::newRow("set-id world-writable file") << 06777 << false << 0666;
    QTest::newRow("private file") << 0600 << false << 0600;
    // The link itself is replaced by a new file, so the mode is that of a new file and not the
    // target's 0640.
    QTest::newRow("link to a file") << 0640 << true << 0644;
    QTest::newRow("dangling link") << -1 << true << 0644;
}

void tst_Strings::saveGivesOnlyReadWriteBits()
{
    QFETCH(int, mode);
    QFETCH(bool, link);
    QFETCH(int, expected);
    QTemporaryDir dir;
    const std::string path = dir.filePath("r.txt").toStdString();
    const std::string target = dir.filePath("target").toStdString();
    const std::string existing = link ? target : path;
    if (mode >= 0) {
        std::ofstream(existing) << "earlier";
        // Set by chmod because the mode given when a file is created would be narrowed by the
        // umask.
        QCOMPARE(::chmod(existing.c_str(), static_cast<mode_t>(mode)), 0);
    }
    if (link)
        QCOMPARE(::symlink(target.c_str(), path.c_str()), 0);
    // Fixed so that the expected modes don't depend on the caller's umask. It is put back before
    // the checks, since a failing QCOMPARE returns at once.
    const mode_t oldMask = ::umask(022);
    TStringList l;
    l.Add("new");
    l.SaveToFile(path);
    ::umask(oldMask);
    struct stat st {};
    // lstat does not follow links, so a link still standing at the path fails the regular file
    // check.
    QCOMPARE(::lstat(path.c_str(), &st), 0);
    QVERIFY(S_ISREG(st.st_mode));
    QCOMPARE(int(st.st_mode & 07777), expected);
    QCOMPARE(readAll(path), std::string("new\r\n"));
    if (link) {
        // The link's target is never written, nor made.
        QCOMPARE(::lstat(target.c_str(), &st) == 0, mode >= 0);
        if (mode >= 0) {
            QCOMPARE(readAll(target), std::string("earlier"));
            // st now describes the target, filled again by the lstat call above.
            QCOMPARE(int(st.st_mode & 07777), mode);
        }
    }
    // Two entries when a link had an existing target, r.txt and target; otherwise r.txt alone.
    // QDir::System makes a dangling link count too.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), mode >= 0 && link ? 2 : 1);
}

void tst_Strings::saveRefusesReadOnlyFile()
{
    // Whoever runs the program, root too.
    QTemporaryDir dir;
    const std::string path = dir.filePath("r.txt").toStdString();
    std::ofstream(path) << "earlier";
    // Root may write despite mode 0444, so the refusal has to come from a look at the mode and not
    // from a failed open.
    QCOMPARE(::chmod(path.c_str(), 0444), 0);
    TStringList l;
    l.Add("new");
    try {
        l.SaveToFile(path);
        QFAIL("no exception");
    } catch (const EFCreateError &e) {
        // Offsets are in bytes: in UTF-8 the é takes two, so this text is 32 bytes long and the
        // path starts at 32.
        const std::string text = "Impossible de créer le fichier ";
        QCOMPARE(e.Message, text + path);
        // The path is marked as the file system's bytes.
        QCOMPARE(e.PathStart, text.size());
        QCOMPARE(e.PathLength, path.size());
    }
    QCOMPARE(readAll(path), std::string("earlier"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"r.txt"});
}

QTEST_GUILESS_MAIN(tst_Strings)
#include "tst_strings.moc"
