// Printers (CUPS through Qt) and print jobs.
#include "QuickRpt.h"
#include "qr_private.h"

#include <QDir>
#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryFile>

#include <cups/cups.h>

#include <algorithm>
#include <functional>
#include <memory>

bool PrintersInstalled() { return !QPrinterInfo::availablePrinterNames().isEmpty(); }

AnsiString QRDefaultPrinterName()
{
    // With no printer installed there is nothing to read and nothing to fail.
    if (!PrintersInstalled())
        return {};
    // CUPS names the default the way every client sees it (LPDEST, PRINTER,
    // lpoptions, then the server's default).
    const char *named = cupsGetDefault();
    if (!named || !*named)
        throw EPrinter("Aucune imprimante par défaut sélectionnée");
    const QPrinterInfo info = QPrinterInfo::printerInfo(QString::fromLocal8Bit(named));
    if (info.isNull())
        throw EPrinter("Imprimante sélectionnée incorrecte");
    return QStringToAnsi(info.printerName());
}

QPrinterInfo QRChosenPrinter(const TQRPrinterSettings &settings)
{
    if (!settings.PrinterName.empty()) {
        QPrinterInfo info = QPrinterInfo::printerInfo(AnsiToQString(settings.PrinterName));
        if (!info.isNull())
            return info;
    }
    return QPrinterInfo::defaultPrinter();
}

namespace {

// Prints count pages as one job, each drawn as page(n) gives it: the job
// holds one page in memory at a time.
bool PrintJob(QPrinter &printer, int count, const std::function<const TQRPage &(int)> &page,
              const AnsiString &title, const TQRPrinterSettings &settings, bool showProgress)
{
    int first = 1, last = count;
    if (settings.FirstPage > 0 || settings.LastPage > 0) {
        first = std::max(1, settings.FirstPage);
        if (settings.LastPage > 0)
            last = std::min(count, settings.LastPage);
    }
    if (first > last)
        return false;
    const int copies = std::max(1, settings.Copies);

    printer.setDocName(AnsiToQString(title));
    printer.setFullPage(true);
    // The job is drawn into a file first and handed to the spooler only once
    // it is complete, so "Cancel" leaves no job behind.
    const QString queue = printer.printerName();
    const bool toSpooler = printer.outputFormat() == QPrinter::NativeFormat && !queue.isEmpty();
    QTemporaryFile spoolFile(QDir::tempPath() + QStringLiteral("/tarnel-print-XXXXXX.pdf"));
    if (toSpooler) {
        if (!spoolFile.open())
            return false;
        spoolFile.close();
        printer.setOutputFileName(spoolFile.fileName());
    }
    // Copies go into the job itself, collated, so every spooler gets them.
    printer.setCopyCount(1);
    printer.setDuplex(settings.Duplex ? QPrinter::DuplexAuto : QPrinter::DuplexNone);

    std::unique_ptr<TQRProgressForm> progress;
    if (showProgress) {
        progress = std::make_unique<TQRProgressForm>((last - first + 1) * copies);
        progress->show();
        Application->ProcessMessages();
    }

    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    int done = 0;
    for (int copy = 0; copy < copies; ++copy) {
        for (int n = first; n <= last; ++n) {
            if (done > 0 && !printer.newPage()) {
                painter.end();
                return false;
            }
            const QRectF paper = printer.paperRect(QPrinter::DevicePixel);
            PaintPage(painter, page(n), QRectF(QPointF(0, 0), paper.size()));
            ++done;
            if (progress) {
                progress->SetProgress(done);
                Application->ProcessMessages();
                if (progress->Cancelled()) {
                    painter.end();
                    return false;
                }
            }
        }
    }
    if (!painter.end())
        return false;
    if (!toSpooler)
        return true;
    // The paper the pages were drawn for, not the queue's default.
    const QPageSize paper = printer.pageLayout().pageSize();
    const QSizeF millimetres = paper.size(QPageSize::Millimeter);
    const QByteArray media = paper.id() == QPageSize::Custom
                                 ? QStringLiteral("Custom.%1x%2mm")
                                       .arg(millimetres.width())
                                       .arg(millimetres.height())
                                       .toLatin1()
                                 : paper.key().toLatin1();
    cups_option_t *options = nullptr;
    int optionCount = cupsAddOption("sides", settings.Duplex ? "two-sided-long-edge" : "one-sided", 0, &options);
    optionCount = cupsAddOption("media", media.constData(), optionCount, &options);
    const QByteArray name = queue.toLocal8Bit(), file = QFile::encodeName(spoolFile.fileName());
    const QByteArray docName = AnsiToQString(title).toUtf8();
    const int job = cupsPrintFile(name.constData(), file.constData(), docName.constData(), optionCount, options);
    cupsFreeOptions(optionCount, options);
    return job > 0;
}

} // namespace

bool PrintPages(QPrinter &printer, const std::vector<TQRPage> &pages, const AnsiString &title,
                const TQRPrinterSettings &settings, bool showProgress)
{
    return PrintJob(
        printer, static_cast<int>(pages.size()),
        [&pages](int n) -> const TQRPage & { return pages[static_cast<std::size_t>(n - 1)]; }, title, settings,
        showProgress);
}

void TQuickRep::Print()
{
    if (busy_)
        return;
    const QPrinterInfo info = QRChosenPrinter(PrinterSettings);
    if (info.isNull())
        return;  // no printer installed: nothing to do
    QPrinter printer(info, QPrinter::HighResolution);
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4),
                                      Page.Orientation == poPortrait ? QPageLayout::Portrait
                                                                     : QPageLayout::Landscape,
                                      QMarginsF()));
    PrintTo(printer);
}

bool TQuickRep::PrintTo(QPrinter &printer)
{
    if (busy_)
        return false;
    std::unique_ptr<QRPagePlan> plan;
    {
        busy_ = true;
        struct Done {
            bool &flag;
            ~Done() { flag = false; }
        } done{busy_};
        plan = std::make_unique<QRPagePlan>(*this);
    }
    // Pages are made one at a time from the plan, each dropped once drawn.
    TQRPage current;
    return PrintJob(
        printer, plan->PageCount(),
        [&](int n) -> const TQRPage & {
            plan->MakePage(n, current);
            return current;
        },
        ReportTitle, PrinterSettings, ShowProgress);
}
