// A Qt input plugin that bench_window loads into the program under test
// (QT_QPA_GENERIC_PLUGINS): it appends to the file TARNEL_PROBE_LOG, in
// microseconds of the real-time clock, when a report request starts ("start":
// the first Alt+A the program receives, or its own press) and when the print
// preview shows ("preview"). It touches the program through Qt alone, so it
// measures any build of it.
//
// TARNEL_PROBE_OUTPUT=printer picks "Printer" before the request.
// TARNEL_PROBE_MODE=hidden hides the main window as soon as it is shown and
// then presses "&Analyse" itself; otherwise it writes "ready" once the window
// is up, for the keys to be sent.
#include <QAbstractButton>
#include <QApplication>
#include <QGenericPlugin>
#include <QKeyEvent>
#include <QPointer>
#include <QRadioButton>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

void mark(const char *what)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const int fd = ::open(qgetenv("TARNEL_PROBE_LOG").constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    char line[64];
    const int n = std::snprintf(line, sizeof line, "%s %lld\n", what,
                                static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000);
    [[maybe_unused]] const ssize_t written = ::write(fd, line, static_cast<size_t>(n));
    ::close(fd);
}

template <class T> T *childWithText(QWidget *window, const QString &text)
{
    for (T *child : window->findChildren<T *>())
        if (child->text() == text)
            return child;
    return nullptr;
}

class Probe : public QObject {
public:
    Probe()
    {
        hidden_ = qgetenv("TARNEL_PROBE_MODE") == "hidden";
        printer_ = qgetenv("TARNEL_PROBE_OUTPUT") == "printer";
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress: {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (!started_ && key->key() == Qt::Key_A && (key->modifiers() & Qt::AltModifier)) {
                started_ = true;
                mark("start");
            }
            break;
        }
        case QEvent::Show:
            if (watched->isWidgetType())
                Shown(static_cast<QWidget *>(watched));
            break;
        default:
            break;
        }
        return false;
    }

private:
    void Shown(QWidget *widget)
    {
        if (!widget->isWindow())
            return;
        if (!previewShown_ && widget->windowTitle() == QLatin1String("Print Preview")) {
            previewShown_ = true;
            mark("preview");
            return;
        }
        QAbstractButton *analyse = childWithText<QAbstractButton>(widget, QStringLiteral("&Analyse"));
        if (main_ || !analyse)
            return;
        main_ = widget;
        if (printer_)
            if (QRadioButton *printer = childWithText<QRadioButton>(widget, QStringLiteral("Printer")))
                printer->click();
        if (!hidden_) {
            QTimer::singleShot(300, this, [] { mark("ready"); });
            return;
        }
        QTimer::singleShot(0, this, [this] { main_->hide(); });
        QPointer<QAbstractButton> button = analyse;
        QTimer::singleShot(300, this, [this, button] {
            if (!button)
                return;
            started_ = true;
            mark("start");
            button->click();
        });
    }

    bool hidden_ = false;
    bool printer_ = false;
    bool started_ = false;
    bool previewShown_ = false;
    QPointer<QWidget> main_;
};

} // namespace

class ProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "probe.json")
public:
    QObject *create(const QString &key, const QString &) override
    {
        return key.compare(QLatin1String("tarnelprobe"), Qt::CaseInsensitive) == 0 ? new Probe : nullptr;
    }
};

#include "probe.moc"
