// Printing from the preview window to a printer of a private CUPS scheduler
// whose jobs land in a file.
#include <QPrintDialog>
#include <QToolButton>
#include <QtTest>

#include "QuickRpt.h"
#include "Unit2.h"
#include "fakedialogs.h"
#include "preview_support.h"
#include "testcups_main.h"

namespace {

// Null when no scheduler runs; serverProblem then holds the reason, which init reports.
TestCupsServer *server = nullptr;
QString serverProblem;
const QString kPrinter = QStringLiteral("tarnelps");

// The footer numbers of the printed pages, in order.
QStringList PrintedNumbers(const QStringList &pages)
{
    // PrintAndRead returns a problem as a list of one text without a footer. It is passed on
    // unchanged, so a failed comparison shows the reason and not just "?".
    if (pages.size() == 1 && !pages[0].contains(QStringLiteral("Page #")))
        return pages;
    QStringList numbers;
    static const QRegularExpression re(QStringLiteral("Page # (\\d+)"));
    for (const QString &page : pages) {
        const QRegularExpressionMatch m = re.match(page);
        // A page without a number keeps its place: three pages with no footer on the second give
        // 1, ?, 3.
        numbers << (m.hasMatch() ? m.captured(1) : QStringLiteral("?"));
    }
    return numbers;
}

} // namespace

// Works on one queue for all tests. The scheduler goes on counting jobs from one test to the next,
// so tests compare the count before and after printing, while the output file is removed before
// each.
class tst_Printing : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void printGivesOneJobWithEveryPage();
    void copiesAndRangeFromPrinterSetup();
    void printerSetupOffersThePageRange();
    void loadedPagesPrint();
    void cancelInProgressWindowStopsTheJob();

private:
    QStringList PrintAndRead(TQRStandardPreview &w);
    FakeDialogs dialogs;
    QTemporaryDir dir;
};

void tst_Printing::initTestCase()
{
    // Returns quietly, since init runs before each test and skips or fails it with the reason.
    if (!server)
        return;
    QString why;
    QVERIFY2(server->AddPrinter(kPrinter, true, &why), qPrintable(why));
    QVERIFY(PrintersInstalled());
}

void tst_Printing::init()
{
    // Asked before the server: a machine without cupsd gets a skip, and a missing server counts as
    // a failure only where cupsd is installed.
    if (TestCupsServer::CupsdPath().isEmpty())
        QSKIP("cupsd is not installed");
    if (!server)
        QFAIL(qPrintable(serverProblem));
    dialogs = FakeDialogs();
    TQRDialogs::Install(&dialogs);
    // Output left by the test before could pass for this one's, and the cancel test needs the file
    // to be absent.
    QFile::remove(server->OutputFile(kPrinter));
}

void tst_Printing::cleanup()
{
    TQRDialogs::Install(nullptr);
    // Sent by hand, as objects given to deleteLater otherwise wait for an event loop to take them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Prints the window's pages and returns the text of each printed page. Problems come back as a
// single text in the same list, because the QVERIFY macros cannot be used in a function that
// returns a value.
QStringList tst_Printing::PrintAndRead(TQRStandardPreview &w)
{
    const int before = server->CompletedJobs(kPrinter).size();
    Click(w, "Print");
    if (!server->WaitForJobs())
        return {QStringLiteral("job did not finish")};
    // Exactly one more than before: copies or pages sent as separate jobs are caught here.
    if (server->CompletedJobs(kPrinter).size() != before + 1)
        return {QStringLiteral("not exactly one job: %1").arg(server->CompletedJobs(kPrinter).join(QLatin1Char('|')))};
    return PrintedPagesText(server->OutputFile(kPrinter));
}

void tst_Printing::printGivesOneJobWithEveryPage()
{
    auto form = MakeForm(Numbered(150));
    QPointer<TQRStandardPreview> w = OpenWindow(*form);
    QCOMPARE(w->PageCount(), 3);
    // The progress window shows while the pages go out.
    QString progressTitle;
    bool hasCancel = false;
    // Set before printing starts, so it fires while the progress window handles events. If that
    // never happens, the title stays empty and the check below fails.
    QTimer::singleShot(0, this, [&] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *p = qobject_cast<TQRProgressForm *>(top); p && p->isVisible()) {
                progressTitle = p->windowTitle();
                hasCancel = p->CancelButton()->text() == QStringLiteral("Cancel");
            }
    });
    const QStringList pages = PrintAndRead(*w);
    // Has to precede the checks by index: it returns unless there are three pages, so pages[0] to
    // pages[2] exist.
    QCOMPARE(PrintedNumbers(pages), (QStringList{"1", "2", "3"}));
    QVERIFY(pages[0].contains(QStringLiteral("KORVI - TARNEL 32 --- Quorvane for BDE 5 (32b)")));
    QVERIFY(!pages[1].contains(QStringLiteral("KORVI - TARNEL 32 ---")));
    QVERIFY(pages[0].contains(QStringLiteral("PARAM1=value 1")));
    QVERIFY(pages[2].contains(QStringLiteral("PARAM150=value 150")));
    QCOMPARE(PrintedPaper(server->OutputFile(kPrinter)), QStringLiteral("A4"));
    QCOMPARE(progressTitle, QStringLiteral("Printing progress"));
    // Kept under the build directory for people to look at.
    const QString keep = QCoreApplication::applicationDirPath() + QStringLiteral("/rendered");
    QDir().mkpath(keep);
    // QFile::copy does not overwrite, so the copy from an earlier run has to go first.
    QFile::remove(keep + QStringLiteral("/printed-job.prn"));
    QFile::copy(server->OutputFile(kPrinter), keep + QStringLiteral("/printed-job.prn"));
    QVERIFY(hasCancel);
    QCOMPARE(w->PageCount(), 3);  // the pages shown stay
    QVERIFY(!w->Closed());
    delete w.data();
}

void tst_Printing::copiesAndRangeFromPrinterSetup()
{
    auto form = MakeForm(Numbered(150));
    QPointer<TQRStandardPreview> w = OpenWindow(*form);
    // Stands for the user's choices; with a callback set, the fake dialog counts as accepted.
    dialogs.setup = [](QPrinter &p) {
        p.setCopyCount(2);
        p.setPrintRange(QPrinter::PageRange);
        p.setFromTo(2, 3);
    };
    Click(*w, "Printer setup");
    QCOMPARE(dialogs.printerSetups, 1);
    QCOMPARE(dialogs.setupPageCount, 3);
    // The choices are kept with the report, from where the later click on "Print" takes them.
    QCOMPARE(form->QuickRep1->PrinterSettings.Copies, 2);
    QCOMPARE(form->QuickRep1->PrinterSettings.FirstPage, 2);
    QCOMPARE(form->QuickRep1->PrinterSettings.LastPage, 3);
    // Two copies of pages 2 to 3 come out collated, 2, 3, 2, 3 and not 2, 2, 3, 3, and still as
    // one job.
    QCOMPARE(PrintedNumbers(PrintAndRead(*w)), (QStringList{"2", "3", "2", "3"}));
    delete w.data();
}

void tst_Printing::printerSetupOffersThePageRange()
{
    TQRDialogs::Install(nullptr);  // Qt's own print dialog
    auto form = MakeForm(Numbered(150));
    QPointer<TQRStandardPreview> w = OpenWindow(*form);
    // No real range starts at -1, so these values remain only if the callback never found the
    // dialog.
    int minPage = -1, maxPage = -1;
    QString printer;
    QTimer::singleShot(0, this, [&] {
        auto *d = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget());
        if (!d)
            return;
        minPage = d->minPage();
        maxPage = d->maxPage();
        printer = d->printer()->printerName();
        d->reject();
    });
    Click(*w, "Printer setup");
    QCOMPARE(minPage, 1);
    QCOMPARE(maxPage, 3);
    QCOMPARE(printer, kPrinter);
    delete w.data();
}

void tst_Printing::loadedPagesPrint()
{
    const QString file = dir.filePath(QStringLiteral("saved.QRP"));
    auto saved = MakeForm(Numbered(150));
    QPointer<TQRStandardPreview> a = OpenWindow(*saved);
    dialogs.saveName = file;
    Click(*a, "Save Report");
    delete a.data();

    // One line makes one page, so the three pages printed below can only be the loaded ones.
    auto form = MakeForm(Numbered(1));
    QPointer<TQRStandardPreview> w = OpenWindow(*form);
    dialogs.openName = file;
    Click(*w, "Load Report");
    QVERIFY(w->Loaded());
    const QStringList pages = PrintAndRead(*w);
    QCOMPARE(PrintedNumbers(pages), (QStringList{"1", "2", "3"}));
    QVERIFY(pages[2].contains(QStringLiteral("PARAM150=value 150")));
    delete w.data();
}

void tst_Printing::cancelInProgressWindowStopsTheJob()
{
    auto form = MakeForm(Numbered(150));
    QPointer<TQRStandardPreview> w = OpenWindow(*form);
    bool cancelled = false;
    // Presses Cancel from inside the printing, while the click on "Print" below is still being
    // handled.
    QTimer::singleShot(0, this, [&] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *p = qobject_cast<TQRProgressForm *>(top); p && p->isVisible()) {
                QTest::mouseClick(p->CancelButton(), Qt::LeftButton);
                cancelled = true;
            }
    });
    const int before = server->CompletedJobs(kPrinter).size();
    Click(*w, "Print");
    // Without this, a progress window that was never found would be mistaken for a cancelled job
    // by the checks that follow.
    QVERIFY(cancelled);
    QVERIFY(server->WaitForJobs());
    QCOMPARE(server->CompletedJobs(kPrinter).size(), before);
    QVERIFY(!QFileInfo::exists(server->OutputFile(kPrinter)));
    QVERIFY(!w->Closed());
    delete w.data();
}

TESTCUPS_MAIN(tst_Printing)
#include "tst_printing.moc"
