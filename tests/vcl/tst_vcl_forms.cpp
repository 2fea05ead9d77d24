// Components, forms and the application object of the class library.
#include <QPointer>
#include <QPushButton>
#include <QtTest>
#include <stdexcept>

#include "box_catcher.h"
#include "vcl.h"
#include "vcl_test_main.h"

namespace {

// A component that writes its name into a log when it goes.
class Logged : public TComponent {
public:
    // The log is borrowed and is written to in the destructor, so it must outlive the component.
    // The owner may be null.
    Logged(TComponent *owner, const char *name, QStringList *log)
        : TComponent(owner), log_(log)
    {
        Name = name;
    }
    // This body runs before the base destructor, which is where owned components go, so an owner's
    // name is logged ahead of theirs.
    ~Logged() override { log_->append(QString::fromLatin1(Name.c_str())); }

private:
    QStringList *log_;
};

// Runs a function when it receives a posted event: a message handler.
class Handler : public QObject {
public:
    explicit Handler(std::function<void()> body)
        : body_(std::move(body))
    {
    }
    static const QEvent::Type Type;
    // Queues the event and returns; the body runs when the queue is next emptied. Qt owns the
    // posted event and deletes it.
    void Post() { QCoreApplication::postEvent(this, new QEvent(Type)); }

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == Type) {
            // Nothing is caught here, so an exception from the body leaves through event() and
            // reaches the application's dispatch, as it would from a real message handler.
            body_();
            return true;
        }
        return QObject::event(e);
    }

private:
    std::function<void()> body_;
};
const QEvent::Type Handler::Type = static_cast<QEvent::Type>(QEvent::registerEventType());

// Forms whose construction the creation test watches.
class WatchedForm : public TForm {
public:
    // Points at the variable that CreateForm is to fill. A test sets it, and fail, before each
    // creation, as both are static and keep their values between forms.
    static WatchedForm **reference;
    static bool referenceSetBeforeConstruction;
    static bool fail;
    explicit WatchedForm(TComponent *owner)
        : TForm(owner)
    {
        // True when the caller's variable already holds this form while its constructor is still
        // running, so that code run during construction can use the variable.
        referenceSetBeforeConstruction = reference && *reference == this;
        // Thrown after the base form is complete, so the base destructor runs and has to undo
        // whatever the form registered with its owner.
        if (fail)
            throw EPrinter("Aucune imprimante par défaut sélectionnée");
    }
};
WatchedForm **WatchedForm::reference = nullptr;
bool WatchedForm::referenceSetBeforeConstruction = false;
bool WatchedForm::fail = false;

// Decodes the library's single-byte text for comparison with what a message box shows.
QString ansi(const char *s)
{
    return AnsiToQString(s);
}

// A window that counts the times it is painted and knows whether the last
// repaint asked for has been done.
class Painted : public QWidget {
public:
    int paints = 0;
    bool pending = false;
    void Repaint()
    {
        pending = true;
        // update() only schedules a paint, and Qt merges several requests into one, so pending
        // stays true until paintEvent has run.
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        pending = false;
    }
};

} // namespace

// The order of the slots matters here: the title is set first, createForm makes the application's
// main form, and the last test closes that form.
class tst_VclForms : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void ownerDestroysNewestFirst();
    void destroyedComponentLeavesOwner();
    void createForm_data();
    void createForm();
    void releaseWaitsForHandler();
    void releaseOutsideHandler();
    void handlerExceptionShownInBox_data();
    void handlerExceptionShownInBox();
    void boxBlocksOtherWindows();
    void runtimeErrorText_data();
    void runtimeErrorText();
    void startupShowCommand_data();
    void startupShowCommand();
    void mulDiv_data();
    void mulDiv();
    void exeName();
    void otherFormClosesNormally();
    void repaintsWhileQueueEmptiedInALoop();
    // Last: terminating cannot be undone.
    void mainFormCloseTerminates();

private:
    // Set by the first createForm row that succeeds and used again by the closing test.
    // Application holds the form as a component.
    TForm *main_ = nullptr;
};

void tst_VclForms::initTestCase()
{
    // The message box tests compare their caption with this title.
    Application->SetTitle("Quorvane");
    QCOMPARE(Application->Title(), AnsiString("Quorvane"));
}

void tst_VclForms::ownerDestroysNewestFirst()
{
    QStringList log;
    auto *owner = new Logged(nullptr, "owner", &log);
    new Logged(owner, "first", &log);
    auto *second = new Logged(owner, "second", &log);
    new Logged(second, "grandchild", &log);
    new Logged(owner, "third", &log);
    // Direct components alone are counted; the grandchild belongs to second.
    QCOMPARE(owner->ComponentCount(), 3);
    delete owner;
    // Newest first at each level, and each component's own components before its older sibling:
    // third goes, then second with its grandchild, then first.
    QCOMPARE(log, QStringList({"owner", "third", "second", "grandchild", "first"}));
}

void tst_VclForms::destroyedComponentLeavesOwner()
{
    QStringList log;
    // Declared after the log, so it is destroyed before it and its last entry still has somewhere
    // to go.
    Logged owner(nullptr, "owner", &log);
    auto *a = new Logged(&owner, "a", &log);
    new Logged(&owner, "b", &log);
    delete a;
    QCOMPARE(owner.ComponentCount(), 1);
    QCOMPARE(owner.Components(0)->Name, AnsiString("b"));
    // Empties the owner without destroying it, which is why its own name is missing from the log
    // below.
    owner.DestroyComponents();
    QCOMPARE(owner.ComponentCount(), 0);
    QCOMPARE(log, QStringList({"a", "b"}));
}

void tst_VclForms::createForm_data()
{
    QTest::addColumn<bool>("fail");
    QTest::newRow("construction succeeds") << false;
    QTest::newRow("construction fails: variable emptied, exception passed on") << true;
}

void tst_VclForms::createForm()
{
    QFETCH(bool, fail);
    WatchedForm *form = nullptr;
    WatchedForm::reference = &form;
    WatchedForm::fail = fail;
    // Forms from earlier rows may still belong to the application, so the test compares the change
    // in the count and not the count itself.
    const int before = Application->ComponentCount();
    bool raised = false;
    try {
        Application->CreateForm(form);
    } catch (const EPrinter &) {
        raised = true;
    }
    // Checked in both rows: the variable is filled early even when construction then fails.
    QVERIFY(WatchedForm::referenceSetBeforeConstruction);
    QCOMPARE(raised, fail);
    if (fail) {
        // The variable held the half-built form for a moment and must be null again, or the caller
        // would keep a pointer to a destroyed object.
        QVERIFY(!form);
        QCOMPARE(Application->ComponentCount(), before);
        return;
    }
    QVERIFY(form);
    QVERIFY(!form->isVisible());
    QCOMPARE(Application->ComponentCount(), before + 1);
    // The first form created is the main form; a later one is not.
    if (!main_)
        main_ = form;
    QCOMPARE(Application->MainForm(), main_);
    WatchedForm *other = nullptr;
    WatchedForm::reference = &other;
    WatchedForm::fail = false;
    Application->CreateForm(other);
    QCOMPARE(Application->MainForm(), main_);
    // Deleting the form directly must also take it off the application's list, which leaves just
    // the one from this row.
    delete other;
    QCOMPARE(Application->ComponentCount(), before + 1);
}

void tst_VclForms::releaseWaitsForHandler()
{
    QPointer<TForm> outer = new TForm(nullptr);
    QPointer<TForm> inner = new TForm(nullptr);
    // The results are noted inside the handlers and checked once the outer one has returned,
    // because a failing QVERIFY in a lambda returns from that lambda and not from the test.
    bool outerAliveInHandler = false, innerGoneAfterItsHandler = false, outerAliveAfterNested = false;

    Handler innerHandler([&] {
        // The form is released from within this handler, so two emptyings of the queue here must
        // both leave it standing.
        inner->Release();
        Application->ProcessMessages();
        Application->ProcessMessages();
        QVERIFY(inner);
    });
    Handler outerHandler([&] {
        outer->Release();
        // This nested emptying meets the release request while the handler that made it is still
        // running, so the form must survive it.
        Application->ProcessMessages();
        outerAliveInHandler = !outer.isNull();
        // A nested handler releases another form: it goes once that handler
        // has returned, while this one still runs.
        innerHandler.Post();
        // The first call runs the inner handler, and the second gives its released form a turn in
        // which to go. The outer form has to outlive both.
        Application->ProcessMessages();
        Application->ProcessMessages();
        innerGoneAfterItsHandler = inner.isNull();
        outerAliveAfterNested = !outer.isNull();
    });
    outerHandler.Post();
    Application->ProcessMessages();
    QVERIFY(outerAliveInHandler);
    QVERIFY(innerGoneAfterItsHandler);
    QVERIFY(outerAliveAfterNested);
    // The outer handler has returned, so this emptying is the one that may destroy its form.
    // QPointer turns null when that happens.
    Application->ProcessMessages();
    QVERIFY(outer.isNull());
}

void tst_VclForms::releaseOutsideHandler()
{
    QPointer<TForm> form = new TForm(nullptr);
    form->Release();
    // Release just asks: even with no handler running, the form lasts until the queue is emptied.
    QVERIFY(form);
    Application->ProcessMessages();
    Application->ProcessMessages();
    QVERIFY(form.isNull());
}

void tst_VclForms::handlerExceptionShownInBox_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("message");
    // A null string means that no box may appear. It is not the same as an empty one, which stands
    // for a box without text.
    QTest::addColumn<QString>("shown");
    // kind: 0 Exception, 1 EAbort, 2 std::runtime_error, 3 EFCreateError for the file
    // whose path (the file system's bytes) is the message
    QTest::newRow("letter gets a full stop") << 0 << QByteArray("Erreur BDE $2A06") << "Erreur BDE $2A06.";
    QTest::newRow("digit gets a full stop") << 0 << QByteArray("code 7") << "code 7.";
    QTest::newRow("full stop kept single") << 0 << QByteArray("Fini.") << "Fini.";
    QTest::newRow("closing parenthesis gets none")
        << 0 << QByteArray("(erreur $2108)") << "(erreur $2108)";
    QTest::newRow("exclamation mark gets none") << 0 << QByteArray("Non!") << "Non!";
    QTest::newRow("trailing blank gets none") << 0 << QByteArray("fin ") << "fin ";
    QTest::newRow("empty message stays empty") << 0 << QByteArray("") << "";
    // The line break also changes, from CR LF in the message to a plain LF in the box. The last
    // character is a letter, so a full stop follows.
    QTest::newRow("several lines judged by the last character")
        << 0 << QByteArray("premier.\r\nsecond") << "premier.\nsecond.";
    QTest::newRow("accented last letter gets a full stop")
        << 0 << QByteArray("Impossible d'insérer une ligne") << ansi("Impossible d'insérer une ligne.");
    // The two parts are decoded differently: the fixed text as the library's single-byte text, the
    // path as UTF-8, where the bytes C3 A9 are é.
    QTest::newRow("path shown in the file system's encoding")
        << 3 << QByteArray("/home/r\xC3\xA9/TARNEL32.Txt")
        << ansi("Impossible de créer le fichier ") + QString::fromUtf8("/home/r\xC3\xA9/TARNEL32.Txt.");
    QTest::newRow("silent abort shows nothing") << 1 << QByteArray("Operation") << QString();
    QTest::newRow("foreign exception shown by its text") << 2 << QByteArray("boom") << "boom.";
}

void tst_VclForms::handlerExceptionShownInBox()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, message);
    QFETCH(QString, shown);
    bool after = false;
    Handler thrower([&] {
        const AnsiString m = message.toStdString();
        if (kind == 0)
            throw Exception(m);
        if (kind == 1)
            throw EAbort(m);
        if (kind == 3)
            throw EFCreateError("Impossible de créer le fichier ", m);
        throw std::runtime_error(m);
    });
    Handler next([&] { after = true; });
    // Must exist before the queue is emptied, as it answers the box that would otherwise wait for
    // a user.
    BoxCatcher catcher;
    thrower.Post();
    next.Post();
    Application->ProcessMessages();
    // The dispatch ended normally and the loop went on with the next message.
    QVERIFY(after);
    if (shown.isNull()) {
        QCOMPARE(catcher.boxes.size(), 0);
        return;
    }
    QCOMPARE(catcher.boxes.size(), 1);
    const CaughtBox &box = catcher.boxes.first();
    QCOMPARE(box.caption, QStringLiteral("Quorvane"));
    QCOMPARE(box.text, shown);
    QCOMPARE(box.icon, QMessageBox::Critical);
    QVERIFY(box.okOnly);
    QVERIFY(box.applicationModal);
}

void tst_VclForms::boxBlocksOtherWindows()
{
    TForm window(nullptr);
    window.setWindowTitle("window");
    window.resize(200, 100);
    auto *button = new QPushButton("press", &window);
    int presses = 0;
    connect(button, &QPushButton::clicked, this, [&] { ++presses; });
    window.show();
    window.activateWindow();
    // The test later expects this window to be active again, so it has to be active to begin with.
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // In window coordinates, because the clicks go to the window handle. Input sent there passes
    // through Qt's check for windows blocked by a modal one.
    const QPoint centre = button->mapTo(&window, button->rect().center());
    BoxCatcher catcher([&](QMessageBox *) {
        // Input for the other window does not get through while the box is up.
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, centre);
        QTest::keyClick(window.windowHandle(), Qt::Key_Space);
    });
    Handler thrower([] { throw Exception("Erreur"); });
    thrower.Post();
    Application->ProcessMessages();
    QCOMPARE(catcher.boxes.size(), 1);
    QCOMPARE(presses, 0);
    // After OK the window that was active is active again, and usable.
    QTRY_COMPARE(QApplication::activeWindow(), &window);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, centre);
    // The same click at the same point now counts, which shows that the earlier zero came from the
    // box and not from a missed target.
    QCOMPARE(presses, 1);
}

void tst_VclForms::runtimeErrorText_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("tail");
    QTest::newRow("message gets a full stop") << QByteArray("Aucune imprimante par défaut sélectionnée")
                                              << QByteArray("\nAucune imprimante par défaut sélectionnée.");
    QTest::newRow("full stop kept single") << QByteArray("Fini.") << QByteArray("\nFini.");
    // Unlike the error box, only a full stop keeps another one away.
    QTest::newRow("parenthesis still gets one") << QByteArray("(erreur $2108)") << QByteArray("\n(erreur $2108).");
    QTest::newRow("empty message stays empty") << QByteArray("") << QByteArray("\n");
}

void tst_VclForms::runtimeErrorText()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, tail);
    try {
        // Really thrown and caught, since the text is compared with the module and address that
        // the caught exception carries.
        throw EPrinter(message.toStdString());
    } catch (const EPrinter &e) {
        const QByteArray text = QByteArray::fromStdString(RuntimeErrorText(e));
        // The byte E0 is à in Windows-1252, the encoding of the whole text. The expected form is
        // this head, the address, a full stop, a line break and then the message.
        const QByteArray head = "Exception EPrinter dans le module " + QByteArray::fromStdString(e.RaiseModule) + " \xE0 ";
        QVERIFY2(text.startsWith(head), text.constData());
        QVERIFY(!e.RaiseModule.empty());
        QVERIFY(text.endsWith(tail));
        // The address: as many upper-case hexadecimal digits as a pointer has.
        const QByteArray address = text.mid(head.size(), 2 * sizeof(void *));
        // QByteArray::number() gives no leading zeros, so the digits are padded: with 8-byte
        // pointers 0x1A2B becomes 0000000000001A2B.
        QCOMPARE(address, QByteArray::number(reinterpret_cast<quintptr>(e.RaiseOffset), 16)
                              .toUpper()
                              .rightJustified(2 * sizeof(void *), '0'));
        QCOMPARE(text.mid(head.size() + 2 * sizeof(void *), 1), QByteArray("."));
    }
}

void tst_VclForms::startupShowCommand_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<unsigned>("command");
    QTest::newRow("unset: started without a show command") << QByteArray() << SW_SHOWDEFAULT;
    QTest::newRow("maximised") << QByteArray("3") << SW_SHOWMAXIMIZED;
    QTest::newRow("minimised without activation") << QByteArray("7") << SW_SHOWMINNOACTIVE;
    QTest::newRow("normal") << QByteArray("1") << SW_SHOWNORMAL;
    QTest::newRow("not a number") << QByteArray("max") << SW_SHOWDEFAULT;
    QTest::newRow("out of range") << QByteArray("12") << SW_SHOWDEFAULT;
}

void tst_VclForms::startupShowCommand()
{
    QFETCH(QByteArray, value);
    QFETCH(unsigned, command);
    // A null value stands for a variable that is not set at all, so it is removed and not set to
    // an empty text.
    if (value.isNull())
        qunsetenv("VCL_SHOW_COMMAND");
    else
        qputenv("VCL_SHOW_COMMAND", value);
    QCOMPARE(TApplication::StartupShowCommand(), command);
    qunsetenv("VCL_SHOW_COMMAND");
}

void tst_VclForms::mulDiv_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("numerator");
    QTest::addColumn<int>("denominator");
    QTest::addColumn<int>("result");
    QTest::newRow("exact") << 14 << 96 << 96 << 14;
    // 8 * 96 / 72 is 10.67 and gives 11, while at 120 dpi 13.33 gives 13, so the result goes to
    // the nearest whole number.
    QTest::newRow("8 points at 96 dpi") << 8 << 96 << 72 << 11;
    QTest::newRow("8 points at 120 dpi") << 8 << 120 << 72 << 13;
    QTest::newRow("half rounds up") << 1 << 1 << 2 << 1;
    QTest::newRow("negative half rounds away from zero") << -1 << 1 << 2 << -1;
    // A denominator of zero is answered with -1 and no division takes place. The row above shows
    // that -1 can be a proper result too, so it does not prove an error.
    QTest::newRow("no denominator") << 5 << 1 << 0 << -1;
}

void tst_VclForms::mulDiv()
{
    QFETCH(int, value);
    QFETCH(int, numerator);
    QFETCH(int, denominator);
    QFETCH(int, result);
    QCOMPARE(MulDiv(value, numerator, denominator), result);
}

void tst_VclForms::exeName()
{
    QCOMPARE(AnsiToQString(Application->ExeName()), QCoreApplication::applicationFilePath());
}

void tst_VclForms::otherFormClosesNormally()
{
    TForm form(nullptr);
    form.show();
    QVERIFY(form.isVisible());
    QVERIFY(form.close());
    QVERIFY(!form.isVisible());
    // If closing this form had posted a quit message, it would be handled here, so the check that
    // follows would notice it.
    Application->ProcessMessages();
    QVERIFY(!Application->Terminated());
}

void tst_VclForms::repaintsWhileQueueEmptiedInALoop()
{
    Painted window;
    window.resize(60, 40);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QScreen *screen = QGuiApplication::primaryScreen();
    // The length of one screen frame, about 16.7 ms at 60 Hz. That rate is also assumed when there
    // is no screen or it reports less than 1 Hz.
    const double frameMs = 1000.0 / (screen && screen->refreshRate() >= 1 ? screen->refreshRate() : 60);
    // A handler stepping through work, asking for a repaint and emptying the
    // queue each step: at most one paint a frame, however many steps.
    const int before = window.paints;
    QElapsedTimer clock;
    clock.start();
    for (int step = 0; step < 2000; ++step) {
        window.Repaint();
        Application->ProcessMessages();
    }
    const qint64 elapsed = clock.elapsed();
    // In 100 ms at 60 Hz this allows 6 + 2 = 8 paints for the 2000 requests. The 2 leaves room for
    // the frames cut off at either end.
    QVERIFY2(window.paints - before <= elapsed / frameMs + 2,
             qPrintable(QStringLiteral("%1 paints in %2 ms").arg(window.paints - before).arg(elapsed)));
    // A repaint held back at the end still comes, in a later emptying.
    for (int turn = 0; turn < 200 && window.pending; ++turn) {
        // Gives a held-back paint time to fall due. The turns are limited to 200, so a paint that
        // does not come fails the check below and cannot hang the test.
        QTest::qSleep(2);
        Application->ProcessMessages();
    }
    QVERIFY(!window.pending);
}

void tst_VclForms::mainFormCloseTerminates()
{
    // Needs the form left by createForm, so this test cannot be run alone.
    QVERIFY(main_);
    main_->show();
    // The main form refuses the close and asks the application to quit instead. Terminated stays
    // false until the queue is emptied and the quit message handled.
    QVERIFY(!main_->close());
    // The window stays on the screen; the quit message is on its way.
    QVERIFY(main_->isVisible());
    QVERIFY(!Application->Terminated());
    Application->ProcessMessages();
    QVERIFY(Application->Terminated());
    QVERIFY(main_->isVisible());
}

VCL_TEST_MAIN(tst_VclForms)
#include "tst_vcl_forms.moc"
