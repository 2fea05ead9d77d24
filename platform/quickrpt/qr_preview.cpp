// The preview operation, the standard preview window and its dialogs.
#include "QuickRpt.h"
#include "qr_private.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// A page file is read whole; nothing the pack writes comes near this.
constexpr qint64 kMaxPageFileBytes = 256 * 1024 * 1024;
// Room around the page in the view, in screen pixels.
constexpr int kViewMargin = 8;

// Null stands for the standard dialogs. The pointer is not owned here, and Current() dereferences
// it on each call, so an installed object must stay alive until Install() replaces it.
TQRDialogs *installedDialogs = nullptr;

// Reads a page file whole. Only a regular file is read: opening without
// blocking keeps a FIFO from freezing the window, and the cap counts the bytes
// read, since a file may report a size it does not have.
bool ReadWholeFile(const QString &fileName, QByteArray &data, AnsiString &error)
{
    const AnsiString cannotRead = "Cannot read the file " + QStringToAnsi(fileName);
    const AnsiString tooLarge = "The file is too large to be a QuickReport file";
    const QByteArray path = QFile::encodeName(fileName);
    // Opening some devices acts on them: what is not a regular file is never
    // opened, and fstat checks again what was opened.
    struct stat st{};
    // A failing stat is not reported here: control falls through to open, which fails in its turn
    // or opens the file for fstat to judge.
    if (::stat(path.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error = cannotRead + ": not a regular file";
        return false;
    }
    // O_NOCTTY keeps a terminal that slipped in after the stat from becoming the controlling one;
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = cannotRead;
        return false;
    }
    bool ok = false;
    // Only the open had to be non-blocking. The flag is taken off while the other status flags are
    // kept, so the reads below wait for data in the ordinary way.
    if (::fstat(fd, &st) != 0 || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        error = cannotRead;
    } else if (!S_ISREG(st.st_mode)) {
        error = cannotRead + ": not a regular file";
    } else if (st.st_size > kMaxPageFileBytes) {
        error = tooLarge;
    } else {
        // The reported size only saves regrowing the buffer. The loop below reads to the real end,
        // whether the file turns out shorter or longer.
        data.reserve(static_cast<qsizetype>(st.st_size));
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            // A signal that interrupts the read before any data came is no failure; the same read
            // is tried again.
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                error = cannotRead;
                break;
            }
            // End of file is the one way to success. An empty file therefore succeeds with empty
            // data, and judging it is left to ReadPageFile.
            if (n == 0) {
                ok = true;
                break;
            }
            // Testing the room left before appending keeps data at or under the cap, so the
            // subtraction can't go negative. With 268435000 of the 268435456 bytes held, a read of
            // 456 still fits and one of 457 is refused.
            if (n > kMaxPageFileBytes - data.size()) {
                error = tooLarge;  // the file grew while it was read
                break;
            }
            data.append(chunk, static_cast<qsizetype>(n));
        }
    }
    ::close(fd);
    // Part of a file never reaches the caller: data holds the whole file or nothing.
    if (!ok)
        data = QByteArray();
    return ok;
}

// Holds a flag true for one scope and clears it on every way out, exceptions included. It clears
// to false without remembering the earlier value, so guards on one flag must not nest: callers
// test the flag and return before making one.
struct BusyGuard {
    bool &flag;
    explicit BusyGuard(bool &f) : flag(f) { flag = true; }
    ~BusyGuard() { flag = false; }
};

} // namespace

// ---------------------------------------------------------------- dialogs

TQRDialogs::~TQRDialogs() = default;

// Returns the chosen path, or an empty string on cancel, which SaveReport takes as nothing to do.
// A name typed without an ending gets the suffix: "june" becomes "june.QRP".
QString TQRDialogs::SaveFileName(QWidget *parent)
{
    QFileDialog dialog(parent, QStringLiteral("Save report"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("QRP"));
    dialog.setNameFilter(QStringLiteral("QuickReport file (*.QRP)"));
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

QString TQRDialogs::OpenFileName(QWidget *parent)
{
    QFileDialog dialog(parent, QStringLiteral("Load report"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // A name that does not exist is accepted here and reported by the window.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("QRP"));
    dialog.setNameFilter(QStringLiteral("QuickReport file (*.QRP)"));
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

// Leaves the user's choices in printer, where the caller reads them after a true result. The upper
// limit is held at 1 so that the page range stays valid when there are no pages.
bool TQRDialogs::PrinterSetup(QWidget *parent, QPrinter &printer, int pageCount)
{
    QPrintDialog dialog(&printer, parent);
    dialog.setMinMax(1, std::max(1, pageCount));
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    return dialog.exec() == QDialog::Accepted;
}

void TQRDialogs::ShowMessage(QWidget * /*parent*/, const AnsiString &text)
{
    Application->MessageBox(text, Application->Title(), MB_OK | MB_ICONINFORMATION);
}

void TQRDialogs::ShowError(const Exception &error) { Application->ShowException(error); }

TQRDialogs &TQRDialogs::Current()
{
    static TQRDialogs standard;
    return installedDialogs ? *installedDialogs : standard;
}

// Returns what was installed before, so that a caller can put it back later. Passing null brings
// the standard dialogs back; nothing is deleted here.
TQRDialogs *TQRDialogs::Install(TQRDialogs *dialogs)
{
    TQRDialogs *previous = installedDialogs;
    installedDialogs = dialogs;
    return previous;
}

// ---------------------------------------------------------------- page view

// Draws the one page shown, centred, at the window's scale.
class TQRPageView : public QWidget {
public:
    explicit TQRPageView(TQRStandardPreview *owner) : QWidget(nullptr), owner_(owner)
    {
        // Qt doesn't clear the background of an opaque widget, so paintEvent must fill the whole
        // rectangle before it draws the page.
        setAttribute(Qt::WA_OpaquePaintEvent);
        // Clicking the page leaves the focus with the scroll area, whose key presses the window
        // filters for paging.
        setFocusPolicy(Qt::NoFocus);
    }

    // The page's place in view pixels: centred, but never nearer to the left or top edge than the
    // margin. In a view 800 wide, a page 600 wide starts at 100; one 790 wide would start at 5 and
    // is moved to 8.
    QRectF PageRect() const
    {
        const TQRPage *page = Current();
        if (!page)
            return {};
        const double s = owner_->Scale();
        const QSizeF size(page->Width * s, page->Height * s);
        return QRectF(QPointF(std::max(double(kViewMargin), (width() - size.width()) / 2),
                              std::max(double(kViewMargin), (height() - size.height()) / 2)),
                      size);
    }

    // Null when there are no pages or the number is out of range, so callers must test it. Page
    // numbers count from 1 and the list from 0.
    const TQRPage *Current() const
    {
        const TQRPrinter *pages = owner_->QRPrinter();
        const int n = owner_->PageNumber();
        if (!pages || n < 1 || n > pages->PageCount())
            return nullptr;
        return &pages->Pages[static_cast<std::size_t>(n - 1)];
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Dark));
        if (const TQRPage *page = Current()) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::TextAntialiasing);
            PaintPage(painter, *page, PageRect());
            // Reported only when a page was really drawn. The painter is still active on this
            // widget while the signal's direct receivers run.
            owner_->PagePaintedBy(owner_->PageNumber());
        }
    }

private:
    TQRStandardPreview *owner_;
};

// ---------------------------------------------------------------- window

TQRStandardPreview::TQRStandardPreview(TComponent *owner, TQuickRep *report,
                                       std::shared_ptr<TQRPrinter> pages)
    : TForm(owner), report_(report), pages_(std::move(pages))
{
    setWindowTitle(report_ && !report_->ReportTitle.empty() ? AnsiToQString(report_->ReportTitle)
                                                            : QStringLiteral("Print Preview"));
    resize(800, 600);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(bar);

    // Each button is added to the bar at once, so the order of the calls is the order on screen.
    // The caption is also the key that Button() looks up: LoadFromFile finds "Printer setup" by
    // it, so the two texts must change together.
    auto button = [&](const QString &text, void (TQRStandardPreview::*action)(), bool checkable = false) {
        auto *b = new QToolButton(this);
        b->setText(text);
        b->setToolTip(text);
        b->setCheckable(checkable);
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QToolButton::clicked, this, action);
        bar->addWidget(b);
        buttons_.push_back(b);
        return b;
    };
    zoomGroup_ = new QButtonGroup(this);
    zoomGroup_->setExclusive(true);
    // The group's ids are the zoom states themselves, which lets ApplyZoom find a button from its
    // state.
    zoomGroup_->addButton(button(QStringLiteral("Zoom to fit"), &TQRStandardPreview::ZoomToFit, true), zsFit);
    zoomGroup_->addButton(button(QStringLiteral("100%"), &TQRStandardPreview::Zoom100, true), zs100);
    zoomGroup_->addButton(button(QStringLiteral("Zoom to width"), &TQRStandardPreview::ZoomToWidth, true), zsWidth);
    bar->addSpacing(12);
    button(QStringLiteral("First page"), &TQRStandardPreview::FirstPage);
    button(QStringLiteral("Previous page"), &TQRStandardPreview::PreviousPage);
    button(QStringLiteral("Next page"), &TQRStandardPreview::NextPage);
    button(QStringLiteral("Last page"), &TQRStandardPreview::LastPage);
    bar->addSpacing(12);
    button(QStringLiteral("Printer setup"), &TQRStandardPreview::PrinterSetup);
    button(QStringLiteral("Print"), &TQRStandardPreview::PrintReport);
    bar->addSpacing(12);
    button(QStringLiteral("Save Report"), &TQRStandardPreview::SaveReport);
    button(QStringLiteral("Load Report"), &TQRStandardPreview::LoadReport);
    bar->addStretch(1);
    auto *close = new QToolButton(this);
    close->setText(QStringLiteral("&Close"));
    close->setFocusPolicy(Qt::NoFocus);
    connect(close, &QToolButton::clicked, this, &QWidget::close);
    bar->addWidget(close);
    buttons_.push_back(close);

    scroll_ = new QScrollArea(this);
    // The scroll area must not resize the view, because UpdateView sets its size from the page and
    // the scale.
    scroll_->setWidgetResizable(false);
    scroll_->setAlignment(Qt::AlignCenter);
    view_ = new TQRPageView(this);
    scroll_->setWidget(view_);
    scroll_->installEventFilter(this);
    scroll_->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(scroll_, 1);

    auto *statusBar = new QStatusBar(this);
    status_ = new QLabel(statusBar);
    statusBar->addWidget(status_);
    layout->addWidget(statusBar);

    // Checking a button from code doesn't emit clicked, so this only shows the state and doesn't
    // run ApplyZoom.
    zoomGroup_->button(zsWidth)->setChecked(true);
    setFocusProxy(scroll_);
    // Needs the view, the scroll area and the status label, so it comes after all three are made.
    UpdateView();
    if (report_)
        report_->windows_.push_back(this);
}

TQRStandardPreview::~TQRStandardPreview()
{
    // Only the window that the report holds as its preview may drop the report's pages; an older
    // window deleted late leaves those of a newer preview alone. After Detach() the report isn't
    // touched at all.
    if (report_ && report_->preview_ == this)
        report_->PreviewClosed();
}

int TQRStandardPreview::PageCount() const { return pages_ ? pages_->PageCount() : 0; }

// Screen pixels per page unit, a tenth of a millimetre. Without a page, the A4 size of 2100 by
// 2970 stands in.
double TQRStandardPreview::Scale() const
{
    const TQRPage *page = view_ ? view_->Current() : nullptr;
    const double pageWidth = page ? page->Width : 2100, pageHeight = page ? page->Height : 2970;
    const QSize room = scroll_ ? scroll_->viewport()->size() - QSize(2 * kViewMargin, 2 * kViewMargin)
                               : QSize(1, 1);
    switch (zoomState_) {
    case zsFit:
        // The tighter direction decides. With 800 by 600 pixels of room, A4 gives 0.381 across and
        // 0.202 down, so 0.202 is used. The lower bound keeps the scale positive when the window
        // is smaller than its margins.
        return std::max(1e-3, std::min(room.width() / pageWidth, room.height() / pageHeight));
    case zs100:
        // An inch has 254 tenths of a millimetre. At 96 dots per inch the scale is about 0.378,
        // which makes an A4 page about 794 pixels wide.
        return logicalDpiX() / 254.0;
    case zsWidth:
        break;
    }
    // Leave room for the vertical scroll bar that a page taller than the
    // window brings, so the width fits with it shown.
    const int bar = scroll_ ? scroll_->verticalScrollBar()->sizeHint().width() : 0;
    // A viewport 800 wide leaves 784 inside the margins; with a bar of 16 that is 768, or a scale
    // of about 0.366 for A4.
    return std::max(1e-3, (room.width() - bar) / pageWidth);
}

QString TQRStandardPreview::StatusText() const
{
    // The page number stays at 1 even without pages, so the empty case is turned into "Page 0 of
    // 0" here.
    return QStringLiteral("Page %1 of %2").arg(PageCount() ? pageNumber_ : 0).arg(PageCount());
}

QToolButton *TQRStandardPreview::Button(const QString &text) const
{
    for (QToolButton *b : buttons_)
        if (b->text() == text)
            return b;
    return nullptr;
}

// Brings the page number, status text and view size into line with the pages and zoom. Call it
// after changing any of these: nothing else resizes the view.
void TQRStandardPreview::UpdateView()
{
    const int count = PageCount();
    // The upper bound is raised to 1 for an empty report, since std::clamp needs bounds in order.
    // With 5 pages, 9 becomes 5.
    pageNumber_ = std::clamp(pageNumber_, 1, std::max(1, count));
    status_->setText(StatusText());
    if (const TQRPage *page = view_->Current()) {
        const double s = Scale();
        view_->resize(static_cast<int>(page->Width * s) + 2 * kViewMargin,
                      static_cast<int>(page->Height * s) + 2 * kViewMargin);
    } else {
        // With no page, the view fills the viewport and paints just the dark background.
        view_->resize(scroll_->viewport()->size());
    }
    view_->update();
}

void TQRStandardPreview::PagePaintedBy(int number)
{
    ++pagesPainted_;
    emit pagePainted(number);
}

void TQRStandardPreview::ShowPage(int number)
{
    const int count = PageCount();
    if (count == 0)
        return;
    // Numbers past either end are pulled back, so "Next page" on the last page ends at the test
    // below and leaves the scroll position as it was.
    number = std::clamp(number, 1, count);
    if (number == pageNumber_)
        return;
    pageNumber_ = number;
    UpdateView();
    scroll_->verticalScrollBar()->setValue(0);
}

void TQRStandardPreview::FirstPage() { ShowPage(1); }
void TQRStandardPreview::PreviousPage() { ShowPage(pageNumber_ - 1); }
void TQRStandardPreview::NextPage() { ShowPage(pageNumber_ + 1); }
void TQRStandardPreview::LastPage() { ShowPage(PageCount()); }

void TQRStandardPreview::ApplyZoom(TQRZoomState state)
{
    // The zoom buttons first let waiting messages through, as the pack's did.
    QPointer<TQRStandardPreview> self(this);
    Application->ProcessMessages();
    // The messages just handled may have closed or even deleted this window. The guarded pointer
    // must be tested first, since reading closed_ in a deleted window is invalid.
    if (!self || closed_)
        return;
    zoomState_ = state;
    zoomGroup_->button(state)->setChecked(true);
    UpdateView();
}

void TQRStandardPreview::ZoomToFit() { ApplyZoom(zsFit); }
void TQRStandardPreview::Zoom100() { ApplyZoom(zs100); }
void TQRStandardPreview::ZoomToWidth() { ApplyZoom(zsWidth); }

void TQRStandardPreview::PrinterSetup()
{
    if (loaded_ || !report_ || closed_)
        return;
    if (!PrintersInstalled()) {
        TQRDialogs::Current().ShowError(EPrinter("Aucune imprimante par défaut sélectionnée"));
        return;
    }
    // Made from the report's settings on first use and kept, so the dialog opens next time with
    // the choices of the last.
    if (!printer_) {
        printer_ = std::make_unique<QPrinter>(QRChosenPrinter(report_->PrinterSettings), QPrinter::HighResolution);
        printer_->setPageOrientation(report_->Page.Orientation == poPortrait ? QPageLayout::Portrait
                                                                             : QPageLayout::Landscape);
        printer_->setCopyCount(std::max(1, report_->PrinterSettings.Copies));
    }
    QPointer<TQRStandardPreview> self(this);
    const bool accepted = TQRDialogs::Current().PrinterSetup(this, *printer_, PageCount());
    // The dialog runs its own event loop, during which the window can be deleted or detached from
    // its report; both are tested again before the report is written to.
    if (!self || !accepted || !report_)
        return;
    TQRPrinterSettings &settings = report_->PrinterSettings;
    settings.PrinterName = QStringToAnsi(printer_->printerName());
    settings.Copies = std::max(1, printer_->copyCount());
    // PrintJob takes two zeros as the whole report. A range of 2 to 4 prints three pages; leaving
    // the old numbers in place for "all" would go on limiting later jobs.
    if (printer_->printRange() == QPrinter::PageRange) {
        settings.FirstPage = printer_->fromPage();
        settings.LastPage = printer_->toPage();
    } else {
        settings.FirstPage = settings.LastPage = 0;
    }
    // This takes effect when the report next lays out its pages. The pages already in the window
    // are not made again here.
    report_->Page.Orientation =
        printer_->pageLayout().orientation() == QPageLayout::Landscape ? poLandscape : poPortrait;
}

void TQRStandardPreview::PrintReport()
{
    // Printing handles messages while its progress window is up, so the button can be clicked
    // again before the job ends; printing_ turns that second click away.
    if (printing_ || closed_ || !report_ || !PrintersInstalled())
        return;
    BusyGuard busy(printing_);
    // Without a loaded file, the report lays its pages out afresh and prints those, not the ones
    // on screen. Loaded pages are printed as they stand, with the report supplying just the
    // printer settings.
    if (!loaded_) {
        report_->Print();
        return;
    }
    const QPrinterInfo info = QRChosenPrinter(report_->PrinterSettings);
    if (info.isNull())
        return;
    // Keep the loaded pages alive while messages are handled during printing.
    const std::shared_ptr<TQRPrinter> pages = pages_;
    QPrinter printer(info, QPrinter::HighResolution);
    PrintPages(printer, pages->Pages, pages->Title, report_->PrinterSettings, report_->ShowProgress);
}

bool TQRStandardPreview::SaveToFile(const QString &fileName, AnsiString &error) const
{
    if (!pages_) {
        error = "There is no report to save";
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit. If a step
    // fails, the file that was there before stays as it was.
    QSaveFile file(fileName);
    const QByteArray data = WritePageFile(pages_->Title, pages_->Pages);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        error = "Cannot write the file " + QStringToAnsi(fileName);
        return false;
    }
    return true;
}

bool TQRStandardPreview::LoadFromFile(const QString &fileName, AnsiString &error)
{
    if (!QFileInfo::exists(fileName)) {
        error = "File does not exist";
        return false;
    }
    QByteArray data;
    if (!ReadWholeFile(fileName, data, error))
        return false;
    // Reading goes into a new object, so a file that can't be read or parsed leaves the window
    // showing what it had.
    auto loaded = std::make_shared<TQRPrinter>();
    if (!ReadPageFile(data, loaded->Title, loaded->Pages, error))
        return false;
    // Only the window's reference is replaced. A print job under way holds its own and finishes
    // with the old pages.
    pages_ = std::move(loaded);
    loaded_ = true;
    if (QToolButton *setup = Button(QStringLiteral("Printer setup")))
        setup->setEnabled(false);
    // Set directly, since ShowPage returns early when page 1 is already current and the new pages
    // would not be shown.
    pageNumber_ = 1;
    UpdateView();
    return true;
}

void TQRStandardPreview::SaveReport()
{
    QPointer<TQRStandardPreview> self(this);
    const QString name = TQRDialogs::Current().SaveFileName(this);
    // The window may have gone while the dialog was open. An empty name means the user cancelled.
    if (!self || name.isEmpty())
        return;
    AnsiString error;
    if (!SaveToFile(name, error))
        TQRDialogs::Current().ShowMessage(this, error);
}

void TQRStandardPreview::LoadReport()
{
    QPointer<TQRStandardPreview> self(this);
    const QString name = TQRDialogs::Current().OpenFileName(this);
    if (!self || name.isEmpty())
        return;
    AnsiString error;
    if (!LoadFromFile(name, error))
        TQRDialogs::Current().ShowMessage(this, error);
}

// Returns true for a paging key even when the page can't change, so that Page Down on the last
// page doesn't turn into scrolling.
bool TQRStandardPreview::HandlePagingKey(int key, Qt::KeyboardModifiers modifiers)
{
    const bool ctrl = modifiers & Qt::ControlModifier;
    switch (key) {
    case Qt::Key_PageUp: ctrl ? FirstPage() : PreviousPage(); return true;
    case Qt::Key_PageDown: ctrl ? LastPage() : NextPage(); return true;
    case Qt::Key_Home: FirstPage(); return true;
    case Qt::Key_End: LastPage(); return true;
    default: return false;
    }
}

bool TQRStandardPreview::eventFilter(QObject *watched, QEvent *event)
{
    // The scroll area would take these keys for scrolling; here they page.
    if (watched == scroll_ && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // True stops the event here, before the scroll area sees it. Other keys, such as the
        // arrows, go on and scroll as usual.
        if (HandlePagingKey(key->key(), key->modifiers()))
            return true;
    }
    return TForm::eventFilter(watched, event);
}

void TQRStandardPreview::keyPressEvent(QKeyEvent *event)
{
    if (!HandlePagingKey(event->key(), event->modifiers()))
        TForm::keyPressEvent(event);
}

void TQRStandardPreview::resizeEvent(QResizeEvent *event)
{
    TForm::resizeEvent(event);
    // The fit and width scales depend on the viewport, so the page is sized anew.
    UpdateView();
}

// Cuts the tie to the report. Printer setup, printing, closing and the destructor all test report_
// and then leave it alone, while the pages stay visible through the window's own reference.
void TQRStandardPreview::Detach()
{
    report_ = nullptr;
}

void TQRStandardPreview::closeEvent(QCloseEvent *event)
{
    event->accept();
    if (closed_)
        return;
    // Set before anything else, so that code resuming after handled messages, such as ApplyZoom,
    // finds the window closed. It also makes a second close do nothing.
    closed_ = true;
    // The report lets its pages go at once; the window goes on a later turn.
    if (report_)
        report_->PreviewClosed();
    pages_.reset();
    hide();
    Release();
}

// ---------------------------------------------------------------- progress

TQRProgressForm::TQRProgressForm(int pageCount) : QWidget(nullptr)
{
    setWindowTitle(QStringLiteral("Printing progress"));
    auto *layout = new QVBoxLayout(this);
    bar_ = new QProgressBar(this);
    // The count covers copies: 3 pages in 2 copies make 6 steps. At least 1 is needed, because Qt
    // shows a range of 0 to 0 as a busy indicator.
    bar_->setRange(0, std::max(1, pageCount));
    bar_->setValue(0);
    layout->addWidget(bar_);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    // Only records the click. PrintJob looks at it after each page, once messages are handled, so
    // the page being drawn is finished first.
    connect(cancel_, &QPushButton::clicked, this, [this] { cancelled_ = true; });
    layout->addWidget(cancel_, 0, Qt::AlignHCenter);
}

void TQRProgressForm::SetProgress(int pagesDone) { bar_->setValue(pagesDone); }

// ---------------------------------------------------------------- preview operation

void TQuickRep::PreviewClosed()
{
    // The mark must come before the reset: Preview() holds its own reference to the same object,
    // and this is how its page making learns that the window has gone.
    if (qrPrinter_)
        qrPrinter_->Cancelled = true;
    qrPrinter_.reset();
}

void TQuickRep::Preview()
{
    if (busy_)
        return;
    auto printer = std::make_shared<TQRPrinter>();
    printer->Title = ReportTitle;
    // The report, the window and this call share one object, so closing the window can cancel the
    // run while pages are being made.
    qrPrinter_ = printer;

    // A handler takes the place of the standard window. Its pages are complete, and busy_ is
    // cleared again, before it is called, so it may print the report.
    if (OnPreview) {
        {
            BusyGuard busy(busy_);
            printer->Pages = GeneratePages();
        }
        OnPreview(this);
        return;
    }

    auto *window = new TQRStandardPreview(Application, this, printer);
    preview_ = window;
    try {
        // Shown before any page exists; the window reports "Page 0 of 0" until the pages are in.
        window->showMaximized();
        {
            BusyGuard busy(busy_);
            printer->Pages = GeneratePages([&printer] { return printer->Cancelled; });
        }
    } catch (...) {
        // The window shows this report's pages: it goes with the failure.
        if (preview_) {
            // Detached first, so that the destructor doesn't call back into the report; the pages
            // are dropped below instead.
            preview_->Detach();
            delete preview_.data();
        }
        qrPrinter_.reset();
        throw;
    }
    // Past this test the window still exists, which makes the plain pointer below valid. A
    // cancelled run may hold only part of the pages, so it is dropped.
    if (printer->Cancelled || !preview_ || preview_->Closed()) {
        qrPrinter_.reset();
        return;
    }
    // The window was built while the list was empty, so the status text and view size must be
    // worked out again.
    window->UpdateView();

    // The preview wait: one turn at a time, sleeping while nothing is waiting.
    while (preview_ && !preview_->Closed() && !Application->Terminated())
        Application->HandleMessage();
}
