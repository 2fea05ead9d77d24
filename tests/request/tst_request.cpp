// One press of "&Analyse" and what the user may do while it runs: the choice of
// output, nested requests, closing, failures and their message box.
#include <DBTables.h>
#include <vcl.h>

#include "Umain.h"
#include "Unit2.h"
#include "watcher.h"

#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <memory>

namespace {

const QByteArray FiveAliases = "[DATABASES\\A\\DB INFO]\nTYPE=STANDARD\nP=1\n"
                               "[DATABASES\\B\\DB INFO]\nTYPE=STANDARD\n"
                               "[DATABASES\\C\\DB INFO]\nTYPE=STANDARD\n"
                               "[DATABASES\\D\\DB INFO]\nTYPE=STANDARD\n"
                               "[DATABASES\\E\\DB INFO]\nTYPE=STANDARD\n";

QString reportPath()
{
    return QFile::decodeName(QByteArray::fromStdString(ExtractFilePath(Application->ExeName()) + "TARNEL32.Txt"));
}

// Queues fn behind what is already waiting: queued after a press, it runs when
// that request's build first empties the message queue.
void queue(QObject *context, std::function<void()> fn)
{
    QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

// Turns of the message loop until cond holds (released forms go in these turns).
template <class Cond> bool settle(Cond cond)
{
    for (int i = 0; i < 200 && !cond(); ++i) {
        Application->ProcessMessages();
        QTest::qSleep(5);
    }
    return cond();
}

int reportFormsAlive(TForm1 *main)
{
    int n = 0;
    for (int i = 0; i < main->ComponentCount(); ++i)
        n += dynamic_cast<TForm2 *>(main->Components(i)) != nullptr;
    return n;
}

} // namespace

class tst_Request : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void choiceReadAtStartOfEachRequest();
    void nestedTextRequestDuringBuild();
    void nestedPrintedRequestDuringBuild();
    void nestedPrintedRequestDuringPreviewWait();
    void failingAliasShowsBoxAndWritesNothing();
    void reportFileNotCreatable();
    void failureInNestedRequestEndsOnlyIt();
    void noRequestWhileBoxIsUp();
    void heldKeyStopsAtNestingLimit();
    void doubleClickIsTwoPresses();
    void lastAliasSelectedAndInViewAfterBuild();

    // Each ends the application: run alone (see CMakeLists.txt).
    void closeDuringTextBuild();
    void closeDuringPrintedBuild();
    void closeWhilePreviewOpen();

private:
    // A press of "&Analyse" waiting in the queue, as a click puts it there.
    void queuePress() { QMetaObject::invokeMethod(form->bbPrint, &QAbstractButton::click, Qt::QueuedConnection); }
    // Handles what is queued: the presses run as requests dispatched by the loop.
    void run() { Application->ProcessMessages(); }
    QStringList editorCalls() const;

    QTemporaryDir dir;
    QString editorLog;
    std::unique_ptr<TForm1> form;
    void start(const QByteArray &cfg, bool asMainForm = false);
};

void tst_Request::start(const QByteArray &cfg, bool asMainForm)
{
    const QString path = dir.filePath("idapi32.cfg");
    std::ofstream(path.toStdString(), std::ios::binary) << cfg.toStdString();
    qputenv("IDAPI32_CFG", path.toUtf8());
    Session->Close();
    if (asMainForm) {
        TForm1 *main = nullptr;
        Application->CreateForm(main);
        form.reset(main);
    } else {
        form = std::make_unique<TForm1>(Application);
    }
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
}

void tst_Request::init()
{
    editorLog = dir.filePath("editor.log");
    QFile::remove(editorLog);
    qputenv("TARNEL_EDITOR_LOG", editorLog.toUtf8());
    QFile::remove(reportPath());
    QDir(reportPath()).removeRecursively();
}

void tst_Request::cleanup()
{
    form.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QStringList tst_Request::editorCalls() const
{
    QFile f(editorLog);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList calls;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("argc="))
            calls << QString::fromUtf8(line);
    return calls;
}

void tst_Request::choiceReadAtStartOfEachRequest()
{
    start(FiveAliases);
    Watcher w;
    w.onPreview = [](QWidget *p) { p->close(); };
    // The other item chosen while a text request builds changes only the next one.
    queuePress();
    queue(form.get(), [&] { form->rg1->SetItemIndex(1); });
    run();
    QVERIFY(QFile::exists(reportPath()));
    QTRY_COMPARE(editorCalls().size(), 1);
    QCOMPARE(w.previews.size(), size_t(0));
    queuePress();
    run();
    QCOMPARE(w.previews.size(), size_t(1));
    QCOMPARE(editorCalls().size(), 1);
    QVERIFY(w.boxes.empty());
}

void tst_Request::nestedTextRequestDuringBuild()
{
    start(FiveAliases);
    queuePress();
    queuePress();
    run();
    // Both wrote the file and started the editor, the inner one first; the outer
    // one saved last, so the file holds a complete report.
    QTRY_COMPARE(editorCalls().size(), 2);
    QFile f(reportPath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    QVERIFY(text.startsWith("TARNEL: Quorvane by Korvi - "));
    QVERIFY(text.endsWith("Alias : E\r\n\xA0\r\n"));
    QCOMPARE(text.count("Alias : "), 5);
}

void tst_Request::nestedPrintedRequestDuringBuild()
{
    start(FiveAliases);
    form->rg1->SetItemIndex(1);
    Watcher w;
    std::vector<int> formsWhenShown;
    w.onPreview = [&](QWidget *p) {
        formsWhenShown.push_back(reportFormsAlive(form.get()));
        p->close();
    };
    queuePress();
    queuePress();
    run();
    // The inner preview came first, while the outer request had no form yet.
    QCOMPARE(w.previews.size(), size_t(2));
    QCOMPARE(formsWhenShown.front(), 1);
    // Released forms go once the handlers have returned to the loop.
    QVERIFY(settle([&] { return reportFormsAlive(form.get()) == 0; }));
}

void tst_Request::nestedPrintedRequestDuringPreviewWait()
{
    start("[DATABASES\\A\\DB INFO]\nTYPE=STANDARD\n");
    form->rg1->SetItemIndex(1);
    Watcher w;
    QPointer<QWidget> outer;
    bool outerOpenWhenInnerShown = false;
    w.onPreview = [&](QWidget *p) {
        if (!outer) {
            outer = p;
            queuePress();
        } else {
            outerOpenWhenInnerShown = outer && outer->isVisible();
            p->close();
            // The outer wait goes on after the inner request: close it later.
            QTimer::singleShot(50, outer, [&] { outer->close(); });
        }
    };
    queuePress();
    run();
    QCOMPARE(w.previews.size(), size_t(2));
    QVERIFY(outerOpenWhenInnerShown);
    QVERIFY(settle([&] { return reportFormsAlive(form.get()) == 0; }));
}

void tst_Request::failingAliasShowsBoxAndWritesNothing()
{
    // C is a server alias without its open branch.
    QByteArray cfg = FiveAliases;
    cfg.replace("[DATABASES\\C\\DB INFO]\nTYPE=STANDARD\n", "[DATABASES\\C\\DB INFO]\nTYPE=INTRBASE\n");
    start(cfg);
    AnsiString message;
    try {
        Session->GetAliasParams("C", std::make_unique<TStringList>().get());
        QFAIL("lookup of C should fail");
    } catch (const EDBEngineError &e) {
        message = e.Message;
    }
    for (int choice : {0, 1}) {
        form->rg1->SetItemIndex(choice);
        Watcher w;
        w.onPreview = [](QWidget *p) { p->close(); };
        queuePress();
        run();
        QCOMPARE(w.boxes.size(), qsizetype(1));
        QCOMPARE(w.boxes[0].caption, QStringLiteral("Quorvane"));
        QCOMPARE(w.boxes[0].text, AnsiToQString(MessageWithFullStop(message)).replace(u"\r\n"_qs, u"\n"_qs));
        QCOMPARE(w.boxes[0].icon, QMessageBox::Critical);
        QVERIFY(w.previews.empty());
        QCOMPARE(reportFormsAlive(form.get()), 0);
        QCOMPARE(form->lbalias->ItemIndex(), 2);
    }
    QVERIFY(!QFile::exists(reportPath()));
    QVERIFY(editorCalls().isEmpty());
}

void tst_Request::reportFileNotCreatable()
{
    start(FiveAliases);
    QVERIFY(QDir().mkpath(reportPath()));
    Watcher w;
    queuePress();
    run();
    QCOMPARE(w.boxes.size(), qsizetype(1));
    QCOMPARE(w.boxes[0].text, QStringLiteral(u"Impossible de créer le fichier %1.").arg(reportPath()));
    QVERIFY(editorCalls().isEmpty());
}

void tst_Request::failureInNestedRequestEndsOnlyIt()
{
    // The inner text request cannot save; the outer printed one, waiting on its
    // preview, goes on after the box.
    start(FiveAliases);
    QVERIFY(QDir().mkpath(reportPath()));
    form->rg1->SetItemIndex(1);
    Watcher w;
    QPointer<QWidget> outer;
    w.onPreview = [&](QWidget *p) {
        outer = p;
        form->rg1->SetItemIndex(0);
        queuePress();
    };
    bool outerOpenDuringBox = false;
    w.onBox = [&](QMessageBox *) {
        outerOpenDuringBox = outer && outer->isVisible();
        QTimer::singleShot(50, outer, [&] { outer->close(); });
    };
    queuePress();
    run();
    QCOMPARE(w.boxes.size(), qsizetype(1));
    QVERIFY(w.boxes[0].text.startsWith(QStringLiteral(u"Impossible de créer le fichier ")));
    QVERIFY(outerOpenDuringBox);
    QCOMPARE(w.previews.size(), size_t(1));
}

void tst_Request::noRequestWhileBoxIsUp()
{
    start(FiveAliases);
    QVERIFY(QDir().mkpath(reportPath()));
    Watcher w;
    bool mainBlocked = false;
    w.onBox = [&](QMessageBox *box) {
        // The box blocks input to every other window of the application.
        mainBlocked = QApplication::activeModalWidget() == box && box->windowModality() == Qt::ApplicationModal;
    };
    queuePress();
    run();
    QVERIFY(mainBlocked);
    QCOMPARE(w.boxes.size(), qsizetype(1));
    QVERIFY(editorCalls().isEmpty());
}

void tst_Request::heldKeyStopsAtNestingLimit()
{
    // Every queued press is handled by the innermost build and starts one more
    // nested request, until the limit drops the rest silently.
    start("[DATABASES\\A\\DB INFO]\nTYPE=STANDARD\n");
    Watcher w;
    for (int i = 0; i < 100; ++i)
        queuePress();
    run();
    QVERIFY(w.boxes.empty());
    QTRY_COMPARE(editorCalls().size(), 32);
}

void tst_Request::doubleClickIsTwoPresses()
{
    start(FiveAliases);
    // What the window system delivers for a double click: press, release, double
    // click, release. The second press arrives while the first request builds.
    const QPoint centre = form->bbPrint->rect().center();
    const QPoint global = form->bbPrint->mapToGlobal(centre);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                              QEvent::MouseButtonRelease}) {
        const bool down = type != QEvent::MouseButtonRelease;
        QCoreApplication::postEvent(form->bbPrint, new QMouseEvent(type, centre, global, Qt::LeftButton,
                                                                   down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier));
    }
    run();
    QTRY_COMPARE(editorCalls().size(), 2);
}

void tst_Request::lastAliasSelectedAndInViewAfterBuild()
{
    // More aliases than the list shows: the build scrolls it down to the last.
    QByteArray cfg;
    for (int i = 0; i < 60; ++i)
        cfg += "[DATABASES\\ALIAS" + QByteArray::number(100 + i) + "\\DB INFO]\nTYPE=STANDARD\n";
    start(cfg);
    TListBox *list = form->lbalias;
    QCOMPARE(list->Items().Count(), 60);
    queuePress();
    run();
    QTRY_COMPARE(editorCalls().size(), 1);
    const QModelIndex last = list->model()->index(59, 0);
    QCOMPARE(list->ItemIndex(), 59);
    QCOMPARE(list->currentIndex(), last);
    QCOMPARE(list->selectionModel()->selectedRows(), QModelIndexList{last});
    // Whole, in the list's height.
    const QRect line = list->visualRect(last);
    QVERIFY(line.top() >= 0 && line.bottom() <= list->viewport()->rect().bottom());
    QCOMPARE(list->indexAt(list->visualRect(last).center()), last);
    // The lines above it fill the list: it is the bottom one.
    QCOMPARE(list->indexAt(QPoint(1, 1)).row(), 60 - list->VisibleLines());
}

void tst_Request::closeDuringTextBuild()
{
    start(FiveAliases, true);
    queuePress();
    queue(form.get(), [&] { form->bbClose->click(); });
    run();
    QVERIFY(Application->Terminated());
    QVERIFY(QFile::exists(reportPath()));
    QTRY_COMPARE(editorCalls().size(), 1);
    QVERIFY(form->isVisible());
}

void tst_Request::closeDuringPrintedBuild()
{
    start(FiveAliases, true);
    form->rg1->SetItemIndex(1);
    Watcher w;
    queuePress();
    queue(form.get(), [&] { form->close(); });
    run();
    // The preview opened, its wait ended on the quit mark and the form was released.
    QVERIFY(Application->Terminated());
    QCOMPARE(w.previews.size(), size_t(1));
    QVERIFY(settle([&] { return reportFormsAlive(form.get()) == 0; }));
}

void tst_Request::closeWhilePreviewOpen()
{
    start(FiveAliases, true);
    form->rg1->SetItemIndex(1);
    Watcher w;
    w.onPreview = [&](QWidget *) { form->bbClose->click(); };
    queuePress();
    run();
    QVERIFY(Application->Terminated());
    QCOMPARE(w.previews.size(), size_t(1));
}

int main(int argc, char **argv)
{
    InitVcl(argc, argv);
    InitDBTables();
    Application->SetTitle("Quorvane");
    int result;
    {
        tst_Request t;
        result = QTest::qExec(&t, argc, argv);
    }
    DoneDBTables();
    DoneVcl();
    return result;
}
#include "tst_request.moc"
