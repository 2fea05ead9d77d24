// Preloaded into the program under test: writes the caption and text of each
// message box, as it comes up, to the file TARNEL_BOX_LOG names (UTF-8, one
// line each, then "--"). The box itself is left to the test to answer.
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QMessageBox>

namespace {

class BoxLog : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            if (auto *box = qobject_cast<QMessageBox *>(watched)) {
                QFile log(qEnvironmentVariable("TARNEL_BOX_LOG"));
                if (log.open(QIODevice::Append))
                    log.write(box->windowTitle().toUtf8() + '\n' + box->text().toUtf8() + "\n--\n");
            }
        return QObject::eventFilter(watched, event);
    }
};

void watchBoxes()
{
    if (qEnvironmentVariableIsEmpty("TARNEL_BOX_LOG"))
        return;
    QCoreApplication *app = QCoreApplication::instance();
    app->installEventFilter(new BoxLog(app));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(watchBoxes)
