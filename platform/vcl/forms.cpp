#include "vcl.h"

#include <QAbstractButton>
#include <QAbstractNativeEventFilter>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <fcntl.h>
#include <memory>
#include <typeinfo>
#include <unistd.h>
#include <xcb/xcb.h>

TApplication *Application = nullptr;
TScreen *Screen = nullptr;

namespace {

// The quit message that Terminate posts.
const QEvent::Type QuitMessage = static_cast<QEvent::Type>(QEvent::registerEventType());

std::vector<void (*)()> &finalizations()
{
    static std::vector<void (*)()> list;
    return list;
}

// SIGTERM reaches the GUI thread through a pipe watched by the message loop.
int sigtermPipe[2] = {-1, -1};

void onSigterm(int)
{
    const char byte = 1;
    const int saved = errno;
    [[maybe_unused]] ssize_t n = ::write(sigtermPipe[1], &byte, 1);
    errno = saved;
}

void installSigtermHandler()
{
    if (::pipe2(sigtermPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = onSigterm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);

    auto *notifier = new QSocketNotifier(sigtermPipe[0], QSocketNotifier::Read, Application);
    QObject::connect(notifier, &QSocketNotifier::activated, Application, [] {
        char buffer[16];
        while (::read(sigtermPipe[0], buffer, sizeof buffer) > 0) {
        }
        // Windows ending the session: straight into the orderly end.
        Halt(0);
    });
}

void removeSigtermHandler()
{
    if (sigtermPipe[0] < 0)
        return;
    ::signal(SIGTERM, SIG_DFL);
    ::close(sigtermPipe[0]);
    ::close(sigtermPipe[1]);
    sigtermPipe[0] = sigtermPipe[1] = -1;
}

// Windows shows CR LF as one line break.
QString boxText(const AnsiString &text)
{
    QString s = AnsiToQString(text);
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return s;
}

// A path within an exception's message is the file system's bytes.
QString exceptionText(const Exception &e)
{
    const AnsiString text = MessageWithFullStop(e.Message);
    if (e.PathStart >= text.size())
        return boxText(text);
    const auto length = std::min(e.PathLength, text.size() - e.PathStart);
    return boxText(text.substr(0, e.PathStart))
           + QFile::decodeName(QByteArray(text.data() + e.PathStart, static_cast<qsizetype>(length)))
           + boxText(text.substr(e.PathStart + length));
}

int showBox(const QString &text, const QString &caption, unsigned flags)
{
    const QPointer<QWidget> active = QApplication::activeWindow();
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    if ((flags & 0xF0) == MB_ICONSTOP)
        icon = QMessageBox::Critical;
    else if ((flags & 0xF0) == MB_ICONINFORMATION)
        icon = QMessageBox::Information;
    QMessageBox box(icon, caption, text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    if (active && active->isVisible())
        active->activateWindow();
    return IDOK;
}

AnsiString typeName(const std::type_info &type)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                 std::free);
    return status == 0 && name ? AnsiString(name.get()) : AnsiString(type.name());
}

AnsiString baseName(const AnsiString &path)
{
    const auto slash = path.rfind('/');
    return slash == AnsiString::npos ? path : path.substr(slash + 1);
}

// Another X client may destroy the main window: that ends the program as
// closing it does, instead of leaving it running without a window.
class MainWindowWatch : public QObject, public QAbstractNativeEventFilter {
public:
    using QObject::QObject;
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr * /*result*/) override
    {
        if (eventType != "xcb_generic_event_t" || !Application)
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7F) != XCB_DESTROY_NOTIFY)
            return false;
        const auto *destroyed = static_cast<const xcb_destroy_notify_event_t *>(message);
        const TForm *main = Application->MainForm();
        if (main && main->internalWinId() != 0 && destroyed->window == main->internalWinId())
            Application->Terminate();
        return false;
    }
};

} // namespace

// ---------------------------------------------------------------- TComponent

TComponent::TComponent(TComponent *owner)
    : owner_(owner)
{
    if (owner_)
        owner_->components_.push_back(this);
}

TComponent::~TComponent()
{
    DestroyComponents();
    if (owner_) {
        auto &list = owner_->components_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
}

void TComponent::DestroyComponents()
{
    while (!components_.empty()) {
        TComponent *component = components_.back();
        components_.pop_back();
        component->owner_ = nullptr;
        delete component;
    }
}

// ---------------------------------------------------------------- TForm

int MulDiv(int value, int numerator, int denominator)
{
    if (denominator == 0)
        return -1;
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = (denominator < 0 ? -denominator : denominator) / 2;
    const bool negative = (product < 0) != (denominator < 0);
    const long long magnitude = ((product < 0 ? -product : product) + half) / (denominator < 0 ? -denominator : denominator);
    return static_cast<int>(negative ? -magnitude : magnitude);
}

TForm::TForm(TComponent *owner)
    : QWidget(nullptr, Qt::Window)
    , TComponent(owner)
{
}

TForm::~TForm() = default;

void TForm::Release()
{
    if (Application)
        Application->QueueRelease(this);
    else
        deleteLater();
}

AnsiString TForm::Caption() const
{
    return QStringToAnsi(windowTitle());
}

void TForm::SetCaption(const AnsiString &caption)
{
    setWindowTitle(AnsiToQString(caption));
}

void TForm::SetBorderStyle(TBorderStyle style)
{
    borderStyle_ = style;
}

int TForm::TextHeight() const
{
    return MulDiv(designTextHeight_, scaleM_, scaleD_);
}

void TForm::Loaded()
{
    // The font keeps its size in points; its character height in pixels
    // follows the display's density, rounded as the system does.
    const int ppi = Screen ? Screen->PixelsPerInch() : 96;
    QFont f = font();
    const int points = f.pointSize();
    if (points > 0) {
        f.setPixelSize(MulDiv(points, ppi, 72));
        setFont(f);
        // The layout was made for a line height measured at its own density;
        // compare against the same face there, so that nothing changes at 96
        // pixels per inch whatever height this system's face gives.
        QFont designed = f;
        designed.setPixelSize(MulDiv(points, pixelsPerInch_, 72));
        const int now = QFontMetrics(f).height();
        const int then = QFontMetrics(designed).height();
        if (now != then && then > 0) {
            scaleM_ = now;
            scaleD_ = then;
            ScaleLayout();
        }
    }
    ApplyBorderStyle();
    if (oldCreateOrder_)
        DoCreate();
}

void TForm::ScaleLayout()
{
    resize(MulDiv(width(), scaleM_, scaleD_), MulDiv(height(), scaleM_, scaleD_));
    // The layout's own controls carry the names of their fields; widgets made
    // inside a control (scroll bars, view ports) are the control's business.
    std::vector<QWidget *> controls;
    std::vector<QWidget *> pending{this};
    while (!pending.empty()) {
        QWidget *parent = pending.back();
        pending.pop_back();
        for (QObject *child : parent->children()) {
            auto *w = qobject_cast<QWidget *>(child);
            if (!w || w->isWindow() || w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")))
                continue;
            controls.push_back(w);
            pending.push_back(w);
        }
    }
    for (QWidget *w : controls) {
        const QRect g = w->geometry();
        w->setGeometry(MulDiv(g.x(), scaleM_, scaleD_), MulDiv(g.y(), scaleM_, scaleD_),
                       MulDiv(g.width(), scaleM_, scaleD_), MulDiv(g.height(), scaleM_, scaleD_));
    }
    for (QWidget *w : controls)
        if (auto *scalable = dynamic_cast<TScalable *>(w))
            scalable->ChangeScale(scaleM_, scaleD_);
}

void TForm::ApplyBorderStyle()
{
    switch (borderStyle_) {
    case bsDialog:
        // A dialog frame: title bar with a close box only, fixed size.
        setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                       | Qt::WindowCloseButtonHint);
        setFixedSize(size());
        break;
    case bsSingle:
        setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                       | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
        setFixedSize(size());
        break;
    case bsNone:
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        break;
    case bsSizeable:
        break;
    }
}

void TForm::DoCreate()
{
    if (onCreate_.isEmpty())
        return;
    try {
        QMetaObject::invokeMethod(this, onCreate_.constData(), Qt::DirectConnection,
                                  Q_ARG(QObject *, this));
    } catch (...) {
        if (Application)
            Application->HandleException(std::current_exception());
    }
}

QSize TForm::OuterSize() const
{
    return frameGeometry().size();
}

void TForm::CentreOnScreen()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    const QSize outer = OuterSize();
    const int left = std::max(0, (area.width() - outer.width()) / 2);
    const int top = std::max(0, (area.height() - outer.height()) / 2);
    move(area.x() + left, area.y() + top);
}

void TForm::closeEvent(QCloseEvent *event)
{
    if (Application && Application->MainForm() == this) {
        // The main window is not hidden: it stays until the program ends.
        event->ignore();
        Application->Terminate();
        return;
    }
    event->accept();
}

void TForm::showEvent(QShowEvent *event)
{
    if (!placed_) {
        placed_ = true;
        if (position_ == poScreenCenter && !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
            CentreOnScreen();
            // The window manager's frame is known only once the window is mapped.
            frameCheck_ = frameGeometry().size() == size();
        }
    }
    QWidget::showEvent(event);
}

bool TForm::event(QEvent *event)
{
    if (frameCheck_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize)
        && frameGeometry().size() != size()) {
        frameCheck_ = false;
        CentreOnScreen();
    }
    return QWidget::event(event);
}

void TForm::keyPressEvent(QKeyEvent *event)
{
    // While a button or a radio button has the focus, a plain letter presses
    // the button whose caption marks it, as Alt with the letter does anywhere.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    if (mods == Qt::NoModifier && !event->text().isEmpty() && event->text().at(0).isLetterOrNumber()
        && qobject_cast<QAbstractButton *>(focusWidget())) {
        const QString letter = event->text().left(1).toUpper();
        const QKeySequence wanted = QKeySequence(QLatin1String("Alt+") + letter);
        for (QAbstractButton *button : findChildren<QAbstractButton *>()) {
            if (button->isVisible() && button->isEnabled() && QKeySequence::mnemonic(button->text()) == wanted) {
                button->click();
                event->accept();
                return;
            }
        }
    }
    QWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------- TApplication

// Holds each window to one repaint per display frame while the queue is
// emptied in a loop; the held repaint is sent once its frame is over.
class TApplication::FramePacer : public QObject {
public:
    explicit FramePacer(QObject *parent)
        : QObject(parent)
    {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, &FramePacer::PaintDue);
    }

    // True when window was painted less than a frame ago: its repaint waits.
    bool Hold(QWidget *window)
    {
        Entry &entry = EntryFor(window);
        if (entry.painted.isValid() && entry.painted.nsecsElapsed() < FrameNs()) {
            entry.held = true;
            Schedule();
            return true;
        }
        entry.painted.start();
        return false;
    }

private:
    struct Entry {
        QPointer<QWidget> window;
        QElapsedTimer painted;
        bool held = false;
    };

    static qint64 FrameNs()
    {
        const QScreen *screen = QGuiApplication::primaryScreen();
        const qreal rate = screen ? screen->refreshRate() : 0;
        return static_cast<qint64>(1e9 / (rate >= 1 ? rate : 60));
    }

    Entry &EntryFor(QWidget *window)
    {
        std::erase_if(entries_, [](const Entry &e) { return !e.window; });
        for (Entry &e : entries_)
            if (e.window == window)
                return e;
        entries_.push_back({window, {}, false});
        return entries_.back();
    }

    void Schedule()
    {
        qint64 wait = -1;
        for (const Entry &e : entries_)
            if (e.held && e.window) {
                const qint64 left = std::max<qint64>(0, FrameNs() - e.painted.nsecsElapsed());
                wait = wait < 0 ? left : std::min(wait, left);
            }
        if (wait < 0)
            timer_.stop();
        else if (!timer_.isActive())
            timer_.start(static_cast<int>((wait + 999999) / 1000000));
    }

    void PaintDue()
    {
        std::vector<QPointer<QWidget>> due;
        for (Entry &e : entries_)
            if (e.held && e.window && e.painted.nsecsElapsed() >= FrameNs()) {
                e.held = false;
                e.painted.start();
                due.push_back(e.window);
            }
        for (const QPointer<QWidget> &window : due)
            if (window) {
                QEvent request(QEvent::UpdateRequest);
                QCoreApplication::sendEvent(window, &request);
            }
        Schedule();
    }

    std::vector<Entry> entries_;
    QTimer timer_;
};

TApplication::TApplication(int &argc, char **argv)
    : QApplication(argc, argv)
    , TComponent(nullptr)
    , pacer_(std::make_unique<FramePacer>(nullptr))
{
    // The main window decides when the program ends, not the last window.
    setQuitOnLastWindowClosed(false);
    installNativeEventFilter(new MainWindowWatch(this));
    // The program's icon resource, when it has one.
    const QIcon icon(QStringLiteral(":/MAINICON"));
    if (!icon.isNull() && !icon.availableSizes().isEmpty())
        setWindowIcon(icon);
}

TApplication::~TApplication()
{
    DestroyComponents();
}

void TApplication::SetTitle(const AnsiString &title)
{
    // Only the application's own windows carry the title: Qt would append a
    // display name to every other window's caption ("Print Preview", the
    // run-time error box).
    title_ = title;
}

void TApplication::FormCreated(TForm *form)
{
    if (!mainForm_ && form)
        mainForm_ = form;
}

void TApplication::Run()
{
    if (!mainForm_)
        return;
    ShowMainForm();
    do
        HandleMessage();
    while (!terminated_);
}

void TApplication::ShowMainForm()
{
    TForm *form = mainForm_;
    switch (StartupShowCommand()) {
    case SW_SHOWMAXIMIZED: {
        // Filling the screen; the dialog frame offers nothing to restore it.
        form->setMinimumSize(0, 0);
        form->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        if (const QScreen *screen = primaryScreen())
            form->setGeometry(screen->availableGeometry());
        form->showMaximized();
        break;
    }
    case SW_SHOWMINNOACTIVE:
        // Only the taskbar entry; restoring shows the window in its normal state.
        form->setAttribute(Qt::WA_ShowWithoutActivating);
        form->showMinimized();
        restorePending_ = true;
        break;
    default:
        form->show();
        form->activateWindow();
        break;
    }
}

void TApplication::HandleMessage()
{
    // Released forms go at the start of a turn: a window closed in this turn is
    // destroyed in a later one.
    DestroyReleasedForms();
    processEvents(QEventLoop::WaitForMoreEvents);
}

void TApplication::ProcessMessages()
{
    DestroyReleasedForms();
    const int outer = emptyingDepth_;
    emptyingDepth_ = dispatchDepth_;
    processEvents(QEventLoop::AllEvents);
    emptyingDepth_ = outer;
    DestroyReleasedForms();
}

void TApplication::QueueRelease(TForm *form)
{
    for (const PendingRelease &pending : releases_)
        if (pending.form == form)
            return;
    releases_.push_back({form, dispatchDepth_});
    // Wake a loop that sleeps, so that it gets to the release.
    postEvent(this, new QEvent(QEvent::None));
}

void TApplication::DestroyReleasedForms()
{
    // A loop entered at this depth has every handler deeper than it behind it:
    // the forms those handlers released can go. A form released outside any
    // handler goes at the next turn of any loop.
    for (size_t i = 0; i < releases_.size();) {
        const PendingRelease pending = releases_[i];
        if (!pending.form) {
            releases_.erase(releases_.begin() + static_cast<std::ptrdiff_t>(i));
        } else if (pending.depth == 0 || pending.depth > dispatchDepth_) {
            releases_.erase(releases_.begin() + static_cast<std::ptrdiff_t>(i));
            delete pending.form.data();
            i = 0;
        } else {
            ++i;
        }
    }
}

void TApplication::Terminate()
{
    postEvent(this, new QEvent(QuitMessage));
}

AnsiString TApplication::ExeName() const
{
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    return n > 0 ? AnsiString(buffer, static_cast<size_t>(n)) : AnsiString();
}

void TApplication::HandleException(std::exception_ptr error)
{
    if (!error)
        return;
    try {
        std::rethrow_exception(error);
    } catch (const EAbort &) {
        // The silent abort.
    } catch (const Exception &e) {
        ShowException(e);
    } catch (const std::exception &e) {
        MessageBox(MessageWithFullStop(e.what()), title_, MB_OK | MB_ICONSTOP);
    } catch (...) {
        MessageBox("Exception inconnue", title_, MB_OK | MB_ICONSTOP);
    }
}

void TApplication::ShowException(const Exception &e)
{
    showBox(exceptionText(e), boxText(title_), MB_OK | MB_ICONSTOP);
}

int TApplication::MessageBox(const AnsiString &text, const AnsiString &caption, unsigned flags)
{
    return showBox(boxText(text), boxText(caption), flags);
}

unsigned TApplication::StartupShowCommand()
{
    const char *value = std::getenv("VCL_SHOW_COMMAND");
    if (!value || !*value)
        return SW_SHOWDEFAULT;
    char *end = nullptr;
    const unsigned long n = std::strtoul(value, &end, 10);
    if (*end != '\0' || n > 11)
        return SW_SHOWDEFAULT;
    return static_cast<unsigned>(n);
}

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    // A window's repaint that this loop itself takes from the queue (not one
    // that a handler forces) may wait for the end of the frame.
    if (event->type() == QEvent::UpdateRequest && dispatchDepth_ == emptyingDepth_ && receiver->isWidgetType()
        && static_cast<QWidget *>(receiver)->isWindow() && pacer_->Hold(static_cast<QWidget *>(receiver)))
        return true;
    struct Depth {
        int &depth;
        explicit Depth(int &d) : depth(d) { ++depth; }
        ~Depth() { --depth; }
    } depth(dispatchDepth_);
    // No exception may pass through Qt's event loop: what leaves a handler is
    // shown here and the dispatch ends normally.
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleException(std::current_exception());
        return true;
    }
}

bool TApplication::event(QEvent *event)
{
    if (event->type() == QuitMessage) {
        terminated_ = true;
        return true;
    }
    if (event->type() == QEvent::Quit) {
        // The desktop session ends: the orderly end from within this message.
        EndSession();
        return true;
    }
    return QApplication::event(event);
}

void TApplication::EndSession()
{
    Halt(0);
}

// ---------------------------------------------------------------- TScreen

void TScreen::SetCursor(TCursor cursor)
{
    if (cursor == cursor_)
        return;
    const bool gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
    if (gui && cursor_ == crHourGlass)
        QGuiApplication::restoreOverrideCursor();
    cursor_ = cursor;
    if (gui && cursor_ == crHourGlass)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

int TScreen::PixelsPerInch() const
{
    if (ppiOverride_ > 0)
        return ppiOverride_;
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            return qRound(screen->logicalDotsPerInchY());
    return 96;
}

bool IsMainThread()
{
    return ::gettid() == ::getpid();
}

// ---------------------------------------------------------------- units and program end

void InitVcl(int &argc, char **argv)
{
    if (Application)
        return;
    // Emptying the message queue must handle everything that waits, posted
    // events too, also when it is called from within a posted event's handler;
    // GLib's main loop does not re-enter a source that is being dispatched, Qt's
    // own event dispatcher does.
    qputenv("QT_NO_GLIB", "1");
    Application = new TApplication(argc, argv);
    Screen = new TScreen;
    static bool registered = false;
    if (!registered) {
        registered = true;
        AddFinalization(DoneVcl);
    }
    installSigtermHandler();
}

void DoneVcl()
{
    removeSigtermHandler();
    if (Screen && Screen->Cursor() != crDefault)
        Screen->SetCursor(crDefault);
    delete Screen;
    Screen = nullptr;
    // Inside a message's handling the application object cannot go; the
    // process ends right after.
    if (Application && Application->DispatchDepth() == 0) {
        delete Application;
        Application = nullptr;
    }
}

void AddFinalization(void (*done)())
{
    finalizations().push_back(done);
}

void Halt(int exitCode)
{
    static bool halting = false;
    if (!halting) {
        halting = true;
        if (Application) {
            for (QWidget *w : QApplication::topLevelWidgets())
                w->hide();
            Application->DestroyComponents();
        }
        auto &list = finalizations();
        while (!list.empty()) {
            void (*done)() = list.back();
            list.pop_back();
            done();
        }
    }
    std::fflush(nullptr);
    if (Application)
        std::_Exit(exitCode);
    std::exit(exitCode);
}

AnsiString RuntimeErrorText(const std::exception &e)
{
    const auto *ex = dynamic_cast<const Exception *>(&e);
    const AnsiString className = ex ? AnsiString(ex->ClassName()) : typeName(typeid(e));
    AnsiString module = ex ? ex->RaiseModule : AnsiString();
    if (module.empty() && Application)
        module = baseName(Application->ExeName());
    const void *address = ex ? ex->RaiseOffset : nullptr;
    const AnsiString message = ex ? ex->Message : AnsiString(e.what());

    // The address as the run-time writes a pointer: upper-case hexadecimal,
    // as many digits as a pointer has.
    char where[2 * sizeof(void *) + 1];
    std::snprintf(where, sizeof where, "%0*" PRIXPTR, static_cast<int>(2 * sizeof(void *)),
                  reinterpret_cast<uintptr_t>(address));
    AnsiString text = "Exception " + className + " dans le module " + module + " à " + where + ".\n" + message;
    if (!message.empty() && message.back() != '.')
        text += '.';
    return text;
}

void ShowRuntimeError(std::exception_ptr error)
{
    AnsiString text;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        text = RuntimeErrorText(e);
    } catch (...) {
        text = "Exception inconnue.";
    }
    if (!Application) {
        std::fprintf(stderr, "Erreur d'application: %s\n", text.c_str());
        return;
    }
    QMessageBox box(QMessageBox::Critical, boxText("Erreur d'application"), boxText(text), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}
