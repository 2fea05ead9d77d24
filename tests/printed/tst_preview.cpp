// The print preview window and the preview operation, in-process, with no
// printer installed.
#include <QButtonGroup>
#include <QFileDialog>
#include <QLabel>
#include <QPrintDialog>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

#include <set>

#include "QuickRpt.h"
#include "vcl_test_main.h"
#include "Unit2.h"
#include "fakedialogs.h"
#include "preview_support.h"
#include "special_files.h"

namespace {

// Exact comparison of page numbers and of the items on each page, in order. Coordinates and font
// sizes get no tolerance, so pages that went through a file must come back with identical values,
// and the same items in another order count as different.
bool SamePages(const std::vector<TQRPage> &a, const std::vector<TQRPage> &b)
{
    // Must come before the loop, which uses a's size to index b. The item counts are compared
    // first for the same reason.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].Number != b[i].Number || a[i].Items.size() != b[i].Items.size())
            return false;
        for (std::size_t j = 0; j < a[i].Items.size(); ++j) {
            const TQRDrawItem &x = a[i].Items[j], &y = b[i].Items[j];
            if (x.Kind != y.Kind || x.Text != y.Text || x.Left != y.Left || x.Top != y.Top
                || x.Width != y.Width || x.Height != y.Height || x.Ascent != y.Ascent
                || x.Font.Name != y.Font.Name || x.Font.Size != y.Font.Size || x.Font.Bold != y.Font.Bold)
                return false;
        }
    }
    return true;
}

// A turn of the message loop outside every handler: released windows go.
void FlushDeferredDeletes()
{
    Application->ProcessMessages();
}

} // namespace

// Qt Test runs the slots in the order declared and fills the rows of each test from the slot of
// the same name ending in _data. init and cleanup run around every row, not just every test, so
// each row starts with fresh dialogs and a window of its own.
class tst_Preview : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void windowOpensOnFirstPageZoomedToWidth();
    void buttons_data();
    void buttons();
    void zoomModes_data();
    void zoomModes();
    void pagingButtonsStopAtBothEnds();
    void pagingKeys_data();
    void pagingKeys();
    void showsOnlyThePageShown();
    void saveThenLoadGivesSamePages();
    void loadMissingName();
    void loadDamagedFile_data();
    void loadDamagedFile();
    void loadNotARegularFile_data();
    void loadNotARegularFile();
    void standardFileDialogs();
    void noPrinterPrintDoesNothingAndSetupReports();

    void previewWaitsUntilClosed();
    void outputSequenceReleasesFormAfterWindow();
    void terminatingEndsTheWait();  // last: the application stays terminating

private:
    // Installed by address, so it has to live as long as it is installed. Tests set the answers
    // here before a click and read the recorded messages after it.
    FakeDialogs dialogs;
    // One directory for the whole run: files saved by one test are still there in the next. Names
    // must not clash, and nothing may create the one loadMissingName asks for.
    QTemporaryDir dir;
};

void tst_Preview::init()
{
    // Assigning a fresh object clears file names, messages, counters and the setup callback left
    // by the row before, while the address that gets installed stays the same.
    dialogs = FakeDialogs();
    TQRDialogs::Install(&dialogs);
}

void tst_Preview::cleanup()
{
    // With null installed the pack's own dialogs answer again, so nothing points at the fake
    // between tests.
    TQRDialogs::Install(nullptr);
    // Windows released during a test are destroyed here, before the next one counts or looks up
    // windows.
    FlushDeferredDeletes();
}

void tst_Preview::windowOpensOnFirstPageZoomedToWidth()
{
    // 150 parameter lines fill three pages. Several tests use the same number and rely on that
    // count.
    auto form = MakeForm(Numbered(150));
    QPointer<TQRStandardPreview> w = OpenWindow(*form);
    QCOMPARE(w->windowTitle(), QStringLiteral("Print Preview"));
    QVERIFY(w->isMaximized());
    QCOMPARE(w->PageNumber(), 1);
    QCOMPARE(w->PageCount(), 3);
    QCOMPARE(w->StatusText(), QStringLiteral("Page 1 of 3"));
    QVERIFY(w->findChild<QLabel *>() && w->findChild<QLabel *>()->text() == QStringLiteral("Page 1 of 3"));
    QCOMPARE(w->ZoomState(), zsWidth);
    QVERIFY(w->Button(QStringLiteral("Zoom to width"))->isChecked());
    // Page width fills the view, less the scroll bar's room and the margins.
    auto *scroll = w->findChild<QScrollArea *>();
    // Page sizes are in tenths of a millimetre: 2100 is the width of A4, and the scale is pixels
    // per tenth. A scale of 0.4 makes the page 840 pixels wide.
    const double pageWidthPx = 2100 * w->Scale();
    QVERIFY(pageWidthPx <= scroll->viewport()->width());
    // Up to 60 pixels may be left over. In a view 1000 pixels wide the page must be wider than 940
    // and at most 1000.
    QVERIFY(pageWidthPx > scroll->viewport()->width() - 60);
    // Deleted while the form, whose report the window was built on, is still alive. A failed check
    // returns before this line; the window then goes with the form.
    delete w.data();
}

void tst_Preview::buttons_data()
{
    // The caption is both the row's name and the key by which Button finds the button, so it must
    // match the window's text exactly, the ampersand of "&Close" included.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("toggle");
    for (const char *t : {"Zoom to fit", "100%", "Zoom to width"})
        QTest::newRow(t) << QString::fromLatin1(t) << true;
    for (const char *t : {"First page", "Previous page", "Next page", "Last page", "Printer setup", "Print",
                          "Save Report", "Load Report", "&Close"})
        QTest::newRow(t) << QString::fromLatin1(t) << false;
}

void tst_Preview::buttons()
{
    QFETCH(QString, text);
    QFETCH(bool, toggle);
    auto form = MakeForm({"one"});
    QPointer<TQRStandardPreview> w = OpenWindow(*form);
    QToolButton *b = w->Button(text);
    QVERIFY(b);
    // The form holds a single line and so a single page, yet the paging buttons must be enabled
    // too: at either end they do nothing rather than turn grey.
    QVERIFY(b->isVisible() && b->isEnabled());
    QCOMPARE(b->isCheckable(), toggle);
    // The exclusive group lets one zoom button at a time be down; without it a click would leave
    // the previous mode's button checked as well.
    if (toggle)
        QVERIFY(b->group() && b->group()->exclusive());
    delete w.data();
}

void tst_Preview::zoomModes_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("state");
    QTest::newRow("fit") << "Zoom to fit" << int(zsFit);
    QTest::newRow("100%") << "100%" << int(zs100);
    QTest::newRow("width") << "Zoom to width" << int(zsWidth);
}

void tst_Preview::zoomModes()
{
    QFETCH(QString, button);
    QFETCH(int, state);
    auto form = MakeForm(Numbered(10));
    QPointer<TQRStandardPreview> w = OpenWindow(*form);
    // The window opens zoomed to width, so without this step the "width" row would pass even if
    // its button did nothing.
    if (state == zsWidth)
        Click(*w, "Zoom to fit");  // leave the opening mode first
    QTest::mouseClick(w->Button(button), Qt::LeftButton);
    QCOMPARE(int(w->ZoomState()), state);
    QVERIFY(w->Button(button)->isChecked());
    auto *scroll = w->findChild<QScrollArea *>();
    // Measured after the click, because a change of zoom can show or hide scroll bars and so
    // change the size of the viewport.
    const QSize room = scroll->viewport()->size();
    const double s = w->Scale();
    switch (state) {
    case zsFit:  // the whole page shows
        QVERIFY(2100 * s <= room.width() && 2970 * s <= room.height());
        // The page has to come within 20 pixels of the view in one direction only, as its
        // proportions seldom match. In a view of 1000 by 700 the height decides: the scale is
        // about 0.2357, the page about 495 by 700, and the second half of the condition holds.
        QVERIFY(2100 * s > room.width() - 20 || 2970 * s > room.height() - 20);
        break;
    case zs100:
        // An inch is 254 tenths of a millimetre, so real size is the screen's dots per inch
        // divided by 254. At 96 dpi the scale is about 0.378 and an A4 page about 794 pixels wide.
        QCOMPARE(s, w->logicalDpiX() / 254.0);
        break;
    case zsWidth:
        QVERIFY(2100 * s <= room.width() && 2100 * s > room.width() - 60);
        break;
    }
    delete w.data();
}

void tst_Preview::pagingButtonsStopAtBothEnds()
{
    auto form = MakeForm(Numbered(200));
    QPointer<TQRStandardPreview> w = OpenWindow(*form);
    const int last = w->PageCount();
    // With four pages or more, page 2 is neither the last nor next to it, so a step that jumped to
    // the end would be noticed.
    QVERIFY(last >= 4);
    // The window is on page 1 already, so this click must leave it there.
    Click(*w, "Previous page");
    QCOMPARE(w->PageNumber(), 1);
    Click(*w, "Next page");
    QCOMPARE(w->PageNumber(), 2);
    QCOMPARE(w->StatusText(), QStringLiteral("Page 2 of %1").arg(last));
    Click(*w, "Last page");
    QCOMPARE(w->PageNumber(), last);
    Click(*w, "Next page");
    QCOMPARE(w->PageNumber(), last);
    Click(*w, "First page");
    QCOMPARE(w->PageNumber(), 1);
    QCOMPARE(w->StatusText(), QStringLiteral("Page 1 of %1").arg(last));
    delete w.data();
}

// The page count is not known while the rows are built, so 0 stands for the last page in both
// columns. "Ctrl+PgDn last" goes from 1 to 0, that is from page 1 to the last; "PgDn at last
// stays" has 0 twice. The row starting on page 3 needs a report of at least that length.
void tst_Preview::pagingKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("from");  // 0: the last page
    QTest::addColumn<int>("to");
    const int ctrl = int(Qt::ControlModifier);
    QTest::newRow("PgDn next") << int(Qt::Key_PageDown) << 0 << 1 << 2;
    QTest::newRow("PgDn at last stays") << int(Qt::Key_PageDown) << 0 << 0 << 0;
    QTest::newRow("PgUp previous") << int(Qt::Key_PageUp) << 0 << 3 << 2;
    QTest::newRow("PgUp at first stays") << int(Qt::Key_PageUp) << 0 << 1 << 1;
    QTest::newRow("Ctrl+PgDn last") << int(Qt::Key_PageDown) << ctrl << 1 << 0;
    QTest::newRow("Ctrl+PgUp first") << int(Qt::Key_PageUp) << ctrl << 0 << 1;
    QTest::newRow("End last") << int(Qt::Key_End) << 0 << 2 << 0;
    QTest::newRow("Home first") << int(Qt::Key_Home) << 0 << 0 << 1;
}

void tst_Preview::pagingKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, from);
    QFETCH(int, to);
    auto form = MakeForm(Numbered(300));
    QPointer<TQRStandardPreview> w = OpenWindow(*form);
    const int last = w->PageCount();
    // The starting page is set by a direct call, so a row depends on the one key it tests and not
    // on other keys working.
    w->ShowPage(from ? from : last);
    // The keys reach the view that has the focus, as a user's would.
    QTest::keyClick(w->findChild<QScrollArea *>(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(w->PageNumber(), to ? to : last);
    delete w.data();
}

void tst_Preview::showsOnlyThePageShown()
{
    auto form = MakeForm(Numbered(600));
    QPointer<TQRStandardPreview> w = OpenWindow(*form);
    std::set<int> painted;
    // Collects the numbers of painted pages; a set, since one page may be painted many times. The
    // slot writes to a local variable while its context, the test object, lives on, so the window
    // has to be gone before this function's variables are.
    connect(w.data(), &TQRStandardPreview::pagePainted, this, [&](int n) { painted.insert(n); });
    QVERIFY(QTest::qWaitFor([&] { return painted.count(1) > 0; }));
    // Equality, not just membership: had the window painted any later page of this long report
    // while opening, the set would hold more than 1.
    QCOMPARE(painted, std::set<int>{1});
    w->LastPage();
    QVERIFY(QTest::qWaitFor([&] { return painted.count(w->PageCount()) > 0; }));
    // Page 1 and the last page make two. A third entry would mean that pages in between were
    // painted on the way.
    QCOMPARE(painted.size(), std::size_t(2));
    delete w.data();
}

void tst_Preview::saveThenLoadGivesSamePages()
{
    const QString file = dir.filePath(QStringLiteral("report.QRP"));
    auto saved = MakeForm(Numbered(150));
    QPointer<TQRStandardPreview> a = OpenWindow(*saved);
    dialogs.saveName = file;
    Click(*a, "Save Report");
    QVERIFY(dialogs.messages.empty());
    QVERIFY(QFileInfo::exists(file));
    // A copy, because the window's own pages are not to be counted on after the window is deleted
    // on the next line.
    const std::vector<TQRPage> original = a->QRPrinter()->Pages;
    delete a.data();

    // A report of different content and length, so the three pages checked after loading can only
    // have come from the file.
    auto other = MakeForm({"just one line"});
    QPointer<TQRStandardPreview> b = OpenWindow(*other);
    QCOMPARE(b->PageCount(), 1);
    // Checked before loading as well, so that the disabled button further down is shown to be the
    // work of the load.
    QVERIFY(b->Button(QStringLiteral("Printer setup"))->isEnabled());
    b->NextPage();
    dialogs.openName = file;
    Click(*b, "Load Report");
    QVERIFY(dialogs.messages.empty());
    QVERIFY(b->Loaded());
    QVERIFY(SamePages(b->QRPrinter()->Pages, original));
    QCOMPARE(b->PageNumber(), 1);
    QCOMPARE(b->StatusText(), QStringLiteral("Page 1 of 3"));
    QVERIFY(!b->Button(QStringLiteral("Printer setup"))->isEnabled());
    QVERIFY(!b->Closed());
    // Saving the loaded pages again gives the same file.
    const QString again = dir.filePath(QStringLiteral("again.QRP"));
    dialogs.saveName = again;
    Click(*b, "Save Report");
    QFile f1(file), f2(again);
    QVERIFY(f1.open(QIODevice::ReadOnly) && f2.open(QIODevice::ReadOnly));
    // Byte for byte, which holds only while the file carries nothing that differs between two
    // saves, such as the time of writing, and while loading loses nothing that saving writes.
    QCOMPARE(f1.readAll(), f2.readAll());
    delete b.data();
}

void tst_Preview::loadMissingName()
{
    auto form = MakeForm(Numbered(150));
    QPointer<TQRStandardPreview> w = OpenWindow(*form);
    const TQRPrinter *before = w->QRPrinter();
    dialogs.openName = dir.filePath(QStringLiteral("nothing-here.QRP"));
    Click(*w, "Load Report");
    QCOMPARE(dialogs.messages, std::vector<AnsiString>{"File does not exist"});
    // The same object, not merely equal pages: a failed load must not replace the page set it was
    // showing.
    QCOMPARE(w->QRPrinter(), before);
    QCOMPARE(w->PageCount(), 3);
    QVERIFY(!w->Loaded());
    QVERIFY(w->Button(QStringLiteral("Printer setup"))->isEnabled());
    delete w.data();
}

void tst_Preview::loadDamagedFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("message");
    auto form = MakeForm(Numbered(150));
    // A valid file made in memory, with an empty title. Most rows below are this one with a single
    // thing spoiled, so each reaches the check it is meant for and not an earlier one.
    const QByteArray good = WritePageFile("", form->QuickRep1->GeneratePages());
    const QByteArray notOurs = "This is not a QuickReport file";
    const QByteArray damaged = "The QuickReport file is damaged or incomplete";
    QTest::newRow("empty file") << QByteArray() << notOurs;
    QTest::newRow("another kind of file") << QByteArray("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj") << notOurs;
    QTest::newRow("truncated in the middle") << good.left(good.size() / 2) << damaged;
    // Only the last three bytes are missing, so all the pages may be read without trouble and the
    // end still has to be checked.
    QTest::newRow("trailer missing") << good.left(good.size() - 3) << damaged;
    QTest::newRow("bytes after the end") << (good + "x") << damaged;
    QByteArray newer = good;
    // Byte 8 belongs to the version number. The rest of the file stays valid, so the version alone
    // must bring the message about.
    newer[8] = 2;
    QTest::newRow("newer version") << newer << QByteArray("The QuickReport file was made by a newer version");
    // A page count far beyond what the file holds must not be believed.
    QByteArray hostile = good.left(12);
    hostile += QByteArray(4, '\0');                    // empty title
    hostile += QByteArray(4, '\0');                    // no fonts
    // Little-endian 0x7fffffff, or 2147483647 pages, in a file that ends right here at 24 bytes. A
    // reader that set aside memory by this count would ask for a huge amount before noticing that
    // the data had run out.
    hostile += QByteArray("\xff\xff\xff\x7f", 4);      // page count
    QTest::newRow("hostile page count") << hostile << damaged;
    QByteArray nan = good;
    // The search starts at 20, behind the 12 bytes of the head, the 4 of the empty title and the 4
    // of the font count; a font count of 1 would otherwise be taken for the page number.
    const int widthAt = int(nan.indexOf(QByteArray("\x01\x00\x00\x00", 4), 20));  // page 1's number
    QVERIFY(widthAt > 0);
    // The width is the eight-byte double after the four-byte page number. All bits set make a NaN,
    // which compares false with everything, so a plain test for "too small" or "too large" would
    // let it through.
    for (int i = 0; i < 8; ++i)
        nan[widthAt + 4 + i] = '\xff';  // page width: NaN
    QTest::newRow("page width not a number") << nan << damaged;
}

void tst_Preview::loadDamagedFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, message);
    const QString file = dir.filePath(QStringLiteral("damaged.QRP"));
    {
        // Every row writes the same file name, so the content before it is cut off. The inner
        // block ends the QFile's life, which flushes and closes the file before the window reads
        // it.
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }
    auto form = MakeForm({"alpha", "beta"});
    QPointer<TQRStandardPreview> w = OpenWindow(*form);
    // Copied before the click, so that pages changed in place by a load that then failed would be
    // noticed too.
    const std::vector<TQRPage> before = w->QRPrinter()->Pages;
    dialogs.openName = file;
    Click(*w, "Load Report");
    // The whole list is compared: one message and no more, even if the reader meets several
    // problems in the file.
    QCOMPARE(dialogs.messages, std::vector<AnsiString>{message.toStdString()});
    QVERIFY(SamePages(w->QRPrinter()->Pages, before));
    QVERIFY(!w->Loaded());
    QVERIFY(w->Button(QStringLiteral("Printer setup"))->isEnabled());
    delete w.data();
}

void tst_Preview::loadNotARegularFile_data()
{
    AddSpecialFileRows();
}

// Refused at once: a FIFO must not freeze the window, a device not be read.
void tst_Preview::loadNotARegularFile()
{
    QFETCH(QString, kind);
    // A directory for each row. The shared one may already hold a regular report.QRP from the save
    // test, which would be in the way of the special file.
    QTemporaryDir here;
    const QString file = here.filePath(QStringLiteral("report.QRP"));
    const QByteArray name = QFile::encodeName(file);
    const SpecialFile special(here, name, kind);
    QVERIFY(special.Made());
    auto form = MakeForm({"alpha", "beta"});
    QPointer<TQRStandardPreview> w = OpenWindow(*form);
    const std::vector<TQRPage> before = w->QRPrinter()->Pages;
    dialogs.openName = file;
    Click(*w, "Load Report");
    // The message carries the file name in its encoded form, the bytes the file system uses, and
    // so the expected text is built from name, not from file.
    QCOMPARE(dialogs.messages, std::vector<AnsiString>{"Cannot read the file " + name.toStdString() + ": not a regular file"});
    QVERIFY(SamePages(w->QRPrinter()->Pages, before));
    QVERIFY(!w->Loaded());
    delete w.data();
}

void tst_Preview::standardFileDialogs()
{
    // The pack's own dialogs: titles, type and default extension.
    TQRDialogs::Install(nullptr);
    QString seenTitle, seenSuffix;
    QStringList seenFilters;
    QFileDialog::AcceptMode seenMode = QFileDialog::AcceptOpen;
    const QString file = dir.filePath(QStringLiteral("picked"));
    // Runs inside the dialog's own event loop, since the calls below block until the dialog
    // closes. It notes what the dialog shows, then picks the file and accepts.
    auto answer = [&] {
        auto *d = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!d)
            return;
        seenTitle = d->windowTitle();
        seenSuffix = d->defaultSuffix();
        seenFilters = d->nameFilters();
        seenMode = d->acceptMode();
        d->selectFile(file);
        // QFileDialog makes accept protected while QDialog has it public, hence the cast. The
        // function is virtual, so the file dialog's own version still runs and adds the suffix.
        static_cast<QDialog *>(d)->accept();
    };
    QTimer::singleShot(0, this, answer);
    const QString saved = TQRDialogs::Current().SaveFileName(nullptr);
    QCOMPARE(seenTitle, QStringLiteral("Save report"));
    QCOMPARE(seenSuffix, QStringLiteral("QRP"));
    QCOMPARE(seenFilters, QStringList{QStringLiteral("QuickReport file (*.QRP)")});
    QCOMPARE(seenMode, QFileDialog::AcceptSave);
    // The picked name has no suffix; the dialog's default one turns "picked" into "picked.QRP".
    QCOMPARE(saved, file + QStringLiteral(".QRP"));

    // The first timer fired once and is spent, so the second dialog needs its own; without it
    // nothing would close that dialog.
    QTimer::singleShot(0, this, answer);
    const QString opened = TQRDialogs::Current().OpenFileName(nullptr);
    QCOMPARE(seenTitle, QStringLiteral("Load report"));
    QCOMPARE(seenFilters, QStringList{QStringLiteral("QuickReport file (*.QRP)")});
    QCOMPARE(seenMode, QFileDialog::AcceptOpen);
    QVERIFY(opened.startsWith(file));  // a name that does not exist is let through
}

void tst_Preview::noPrinterPrintDoesNothingAndSetupReports()
{
    // The test means something only without a printer, so an environment that offers one fails
    // here instead of printing.
    QVERIFY(!PrintersInstalled());
    auto form = MakeForm(Numbered(10));
    QPointer<TQRStandardPreview> w = OpenWindow(*form);
    // Taken after the preview window opened, so that any further top-level window, the progress
    // window above all, changes the count.
    const int windows = QApplication::topLevelWidgets().size();
    Click(*w, "Print");
    QCOMPARE(QApplication::topLevelWidgets().size(), windows);  // no progress window
    QVERIFY(dialogs.errors.empty());
    Click(*w, "Printer setup");
    QCOMPARE(dialogs.printerSetups, 0);  // no dialog
    // One error in total: Print stayed silent above, and Printer setup reported before it came to
    // asking for the dialog.
    QCOMPARE(dialogs.errors.size(), std::size_t(1));
    QCOMPARE(dialogs.errors[0].first, AnsiString("EPrinter"));
    QCOMPARE(dialogs.errors[0].second, AnsiString("Aucune imprimante par défaut sélectionnée"));
    QVERIFY(!w->Closed());
    QCOMPARE(w->PageCount(), 1);
    delete w.data();
}

void tst_Preview::previewWaitsUntilClosed()
{
    auto form = MakeForm(Numbered(150));
    // What the callback sees is kept here and checked after Preview returns. A failed QVERIFY
    // inside the callback would leave only the callback, with the window still open and Preview
    // still waiting.
    struct Seen {
        bool maximised = false;
        QString caption, status;
        int pagesAfterNext = 0;
        bool stillWaiting = false;
    } seen;
    QPointer<TQRStandardPreview> window;
    // Preview blocks in a message loop of its own, so the timer is set first and fires inside that
    // loop. The callbacks may use this function's variables by reference because it is still
    // waiting in Preview.
    QTimer::singleShot(0, this, [&] {
        window = form->QuickRep1->PreviewWindow();
        if (!window)
            return;
        seen.maximised = window->isMaximized();
        seen.caption = window->windowTitle();
        seen.status = window->StatusText();
        // Actions inside the window do not end the wait.
        QTest::mouseClick(window->Button(QStringLiteral("Next page")), Qt::LeftButton);
        QTest::mouseClick(window->Button(QStringLiteral("Zoom to fit")), Qt::LeftButton);
        seen.pagesAfterNext = window->PageNumber();
        // Closing is put off to a later turn of the loop, so a wait wrongly ended by "Next page"
        // or "Zoom to fit" has the chance to end first and shows up as stillWaiting left false.
        QTimer::singleShot(0, window.data(), [&] {
            seen.stillWaiting = form->QuickRep1->PreviewWindow() != nullptr;
            QTest::mouseClick(window->Button(QStringLiteral("&Close")), Qt::LeftButton);
        });
    });
    form->QuickRep1->Preview();
    QVERIFY(window);  // closed, not yet destroyed
    QVERIFY(window->Closed());
    QVERIFY(!window->QRPrinter());  // the pages went at once
    QVERIFY(seen.maximised);
    QCOMPARE(seen.caption, QStringLiteral("Print Preview"));
    QCOMPARE(seen.status, QStringLiteral("Page 1 of 3"));
    QCOMPARE(seen.pagesAfterNext, 2);
    QVERIFY(seen.stillWaiting);
    // Closing only released the window; this turn of the loop destroys it, and the QPointer then
    // becomes null.
    FlushDeferredDeletes();
    QVERIFY(!window);
    QVERIFY(!form->QuickRep1->Busy());
}

void tst_Preview::outputSequenceReleasesFormAfterWindow()
{
    // What the printed output does: make, fill, preview, release.
    TStringList lines;
    for (const AnsiString &l : Numbered(5))
        lines.Add(l);
    // Filled by the two destroyed signals below, so the order of the entries is the order of
    // destruction.
    std::vector<QString> destroyed;
    QPointer<TQRStandardPreview> window;
    auto *f = new TForm2(Application);
    connect(f, &QObject::destroyed, this, [&] { destroyed.push_back(QStringLiteral("form")); });
    QTimer::singleShot(0, this, [&] {
        window = f->QuickRep1->PreviewWindow();
        QVERIFY(window);
        connect(window.data(), &QObject::destroyed, this, [&] { destroyed.push_back(QStringLiteral("window")); });
        window->close();
    });
    f->QRMemo1->Lines->Assign(lines);
    f->QuickRep1->Preview();
    // Release only asks for the form's destruction. Deleting the form here directly would take it
    // away under the closed window, which has still to be destroyed.
    f->Release();
    QVERIFY(destroyed.empty());  // both go once the handler has returned
    // Each turn may free one object and so make way for the other. The limit of ten lets an object
    // that never goes fail the comparison below rather than hang the test.
    for (int turn = 0; turn < 10 && destroyed.size() < 2; ++turn) {
        Application->ProcessMessages();
        FlushDeferredDeletes();
    }
    // The extra parentheses keep the commas in the braces from being read as separate arguments of
    // the macro.
    QCOMPARE(destroyed, (std::vector<QString>{QStringLiteral("window"), QStringLiteral("form")}));
}

void tst_Preview::terminatingEndsTheWait()
{
    auto form = MakeForm(Numbered(5));
    QPointer<TQRStandardPreview> window;
    // The window is left open on purpose: Terminate alone has to bring Preview back.
    QTimer::singleShot(0, this, [&] {
        window = form->QuickRep1->PreviewWindow();
        Application->Terminate();
    });
    form->QuickRep1->Preview();
    QVERIFY(Application->Terminated());
    QVERIFY(window);
    QVERIFY(!window->Closed());  // left open, it goes with its report
    // Destroying the form takes the open window with it; the QPointer shows that by turning null.
    form.reset();
    QVERIFY(!window);
}

// No spooler (the tests' environment names none): the report form reads no printer.
VCL_TEST_MAIN(tst_Preview)
#include "tst_preview.moc"
