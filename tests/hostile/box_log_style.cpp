// A style for end-to-end tests: Fusion, unchanged, except that the text of
// every message box shown is appended to the file E2E_BOX_LOG names, so a
// script can read what the user reads. Loaded through QT_STYLE_OVERRIDE.
#include <QFile>
#include <QMessageBox>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStylePlugin>

namespace {

class BoxLogStyle : public QProxyStyle {
public:
    BoxLogStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    void polish(QWidget *widget) override
    {
        QProxyStyle::polish(widget);
        auto *box = qobject_cast<QMessageBox *>(widget);
        const QString log = qEnvironmentVariable("E2E_BOX_LOG");
        if (!box || log.isEmpty())
            return;
        QFile file(log);
        if (file.open(QIODevice::WriteOnly | QIODevice::Append))
            file.write((box->windowTitle() + QLatin1Char('\n') + box->text() + QStringLiteral("\n--\n")).toUtf8());
    }
    using QProxyStyle::polish;
};

} // namespace

class BoxLogStylePlugin : public QStylePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QStyleFactoryInterface_iid FILE "box_log_style.json")
public:
    QStyle *create(const QString &key) override
    {
        return key.compare(QLatin1String("boxlog"), Qt::CaseInsensitive) == 0 ? new BoxLogStyle : nullptr;
    }
};

#include "box_log_style.moc"
