// Report pack: banded reports laid out into pages, a print preview window,
// printing through the system's spooler and page files.
//
// All report geometry is in tenths of a millimetre, as report layouts store it.
// A report is laid out into a list of pages (TQRPage), each a short list of
// draw items in those units; one routine (PaintPage) draws a page onto any
// paint device at any scale, so preview, printer and page files agree.
#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "vcl.h"

class QPainter;
class QPrinter;
class QRectF;
class TQRBand;
class TQRPrintable;
class TQRStandardPreview;

// ---------------------------------------------------------------- settings

enum TQRBandType { rbTitle, rbDetail, rbPageFooter };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TQRPaperSize { A4 };
enum TPrinterOrientation { poPortrait, poLandscape };
enum TQRUnit { MM };
enum TQRSysDataType { qrsPageNumber };
enum TQRBin { First };

// Tenths of a millimetre, as the layout stores them.
struct TQRSize {
    double Left = 0, Top = 0, Width = 0, Height = 0;
};

struct TQRFont {
    AnsiString Name = "Arial";
    double Size = 10;      // points
    bool Bold = false;
    int Height = -13;      // the designer's screen pixels; never used for printing
};

struct TQRFrame {
    bool DrawTop = false, DrawBottom = false, DrawLeft = false, DrawRight = false;
    double Width = 1;  // points
};

struct TQROptions {
    bool FirstPageHeader = false;
    bool LastPageFooter = false;
};

struct TQRPageSettings {
    TQRPaperSize PaperSize = A4;
    TPrinterOrientation Orientation = poPortrait;
    double Width = 2100, Length = 2970;  // portrait paper
    double TopMargin = 100, BottomMargin = 100, LeftMargin = 100, RightMargin = 100;
    int Columns = 1;
    double ColumnSpace = 0;

    double PaperWidth() const { return Orientation == poPortrait ? Width : Length; }
    double PaperLength() const { return Orientation == poPortrait ? Length : Width; }
};

struct TQRPrinterSettings {
    AnsiString PrinterName;  // empty: the system's default printer
    int Copies = 1;
    bool Duplex = false;
    int FirstPage = 0, LastPage = 0;  // 0 and 0: every page
    TQRBin OutputBin = First;
};

// ---------------------------------------------------------------- laid-out pages

enum class TQRItemKind : unsigned char { Text = 1, Rule = 2 };

// One thing drawn on a page. A text run's box is its measured width and its
// font's cell height; the baseline lies Ascent below its top.
struct TQRDrawItem {
    TQRItemKind Kind = TQRItemKind::Text;
    double Left = 0, Top = 0, Width = 0, Height = 0;
    double Ascent = 0;
    TQRFont Font;
    AnsiString Text;  // Windows-1252
};

struct TQRPage {
    int Number = 0;
    double Width = 2100, Height = 2970;
    std::vector<TQRDrawItem> Items;
};

// Draws page into target (device coordinates of the painter), stretched to fill it.
void PaintPage(QPainter &painter, const TQRPage &page, const QRectF &target);

// Page files: a magic header, a format version, the title and the pages.
QByteArray WritePageFile(const AnsiString &title, const std::vector<TQRPage> &pages);
// Reads what WritePageFile wrote. On failure answers false with a message for
// the user, leaving title and pages untouched. Counts and sizes are bounded.
bool ReadPageFile(const QByteArray &data, AnsiString &title, std::vector<TQRPage> &pages,
                  AnsiString &error);

// Width of text in the font, in tenths of a millimetre, from metrics taken at
// a fixed high resolution (so it does not depend on any screen).
double TextWidth(const TQRFont &font, const QString &text);
// The same for Windows-1252 text, summed from its characters' advances (and
// the font's pair adjustments), each taken once from the font.
double TextWidth(const TQRFont &font, const char *text, std::size_t length);

// The printer object: one set of laid-out pages and its title.
class TQRPrinter {
public:
    AnsiString Title;
    std::vector<TQRPage> Pages;
    bool Cancelled = false;
    int PageCount() const { return static_cast<int>(Pages.size()); }
};

// ---------------------------------------------------------------- components

class TQRPrintable : public TComponent {
public:
    explicit TQRPrintable(TComponent *owner);
    ~TQRPrintable() override;

    TQRBand *Parent() const { return parent_; }
    void SetParent(TQRBand *band);

    TQRSize Size;
    TQRFont Font;
    TAlignment Alignment = taLeftJustify;
    bool AlignToBand = false;
    bool AutoSize = true;
    bool AutoStretch = false;
    bool WordWrap = true;
    bool Transparent = false;

private:
    TQRBand *parent_ = nullptr;
};

class TQRLabel : public TQRPrintable {
public:
    using TQRPrintable::TQRPrintable;
    AnsiString Caption;
};

class TQRSysData : public TQRPrintable {
public:
    using TQRPrintable::TQRPrintable;
    TQRSysDataType Data = qrsPageNumber;
    AnsiString Text;
};

class TQRMemo : public TQRPrintable {
public:
    explicit TQRMemo(TComponent *owner);

private:
    friend class QRPagePlan;  // lays the lines out without copying them
    TStringList lines_;

public:
    // The memo's own copy of its text, one printed paragraph per line.
    TStrings *const Lines = &lines_;
};

class TQuickRep;

class TQRBand : public TComponent {
public:
    explicit TQRBand(TComponent *owner);
    ~TQRBand() override;

    TQuickRep *Parent() const { return parent_; }
    void SetParent(TQuickRep *report);
    const std::vector<TQRPrintable *> &Controls() const { return controls_; }

    TQRBandType BandType = rbDetail;
    TQRSize Size;
    TQRFrame Frame;

private:
    friend class TQRPrintable;
    TQuickRep *parent_ = nullptr;
    std::vector<TQRPrintable *> controls_;
};

class TQuickRep : public TComponent {
public:
    // Sets up the report's printer: with printers installed reads the default
    // printer, raising EPrinter when there is none or it cannot be queried.
    explicit TQuickRep(TComponent *owner);
    ~TQuickRep() override;

    const std::vector<TQRBand *> &Bands() const { return bands_; }

    TQRPageSettings Page;
    TQRUnit Units = MM;
    int Zoom = 100;
    TQRFont Font;
    TQRFrame Frame;
    TQROptions Options;
    bool PrintIfEmpty = true;
    AnsiString ReportTitle;
    TQRPrinterSettings PrinterSettings;
    bool ShowProgress = true;
    std::function<void(TQuickRep *)> OnPreview;

    // Lays the report out into pages, starting again at page 1.
    std::vector<TQRPage> GeneratePages(const std::function<bool()> &cancelled = {}) const;

    // Opens the standard preview window and waits until it is closed or the
    // application is terminating.
    void Preview();
    // Lays the report out for the chosen printer and prints it as one job.
    void Print();
    // Lays the report out and prints it on printer (already set up) as one
    // job, each page drawn as it is made. Answers false when the job was
    // cancelled or could not start.
    bool PrintTo(QPrinter &printer);

    bool Busy() const { return busy_; }
    // The preview window open for this report, if any.
    TQRStandardPreview *PreviewWindow() const { return preview_; }

private:
    friend class TQRBand;
    friend class TQRStandardPreview;
    void PreviewClosed();

    std::vector<TQRBand *> bands_;
    bool busy_ = false;
    std::shared_ptr<TQRPrinter> qrPrinter_;
    QPointer<TQRStandardPreview> preview_;
    // Every window showing this report's pages.
    std::vector<QPointer<TQRStandardPreview>> windows_;
};

// ---------------------------------------------------------------- dialogs

class QWidget;

// The preview window's dialogs and messages; tests install their own.
class TQRDialogs {
public:
    virtual ~TQRDialogs();
    // Empty answer: cancelled.
    virtual QString SaveFileName(QWidget *parent);
    virtual QString OpenFileName(QWidget *parent);
    // Lets the user change printer, copies, orientation and page range.
    virtual bool PrinterSetup(QWidget *parent, QPrinter &printer, int pageCount);
    virtual void ShowMessage(QWidget *parent, const AnsiString &text);
    virtual void ShowError(const Exception &error);

    static TQRDialogs &Current();
    // Replaces the dialogs (nullptr: the standard ones); answers the previous.
    static TQRDialogs *Install(TQRDialogs *dialogs);
};

// ---------------------------------------------------------------- printing

// Prints pages as one job on printer (already set up), honouring the range
// and copies in settings. Loaded pages are stretched to the printer's page.
// Answers false when the job was cancelled or could not start.
bool PrintPages(QPrinter &printer, const std::vector<TQRPage> &pages, const AnsiString &title,
                const TQRPrinterSettings &settings, bool showProgress);

// The printers of the system, through CUPS.
bool PrintersInstalled();

// ---------------------------------------------------------------- windows

class QButtonGroup;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QToolButton;
class TQRPageView;

enum TQRZoomState { zsFit, zs100, zsWidth };

// The standard print preview window. It shows one page at a time; only the
// page shown is ever drawn.
class TQRStandardPreview : public TForm {
    Q_OBJECT
public:
    TQRStandardPreview(TComponent *owner, TQuickRep *report, std::shared_ptr<TQRPrinter> pages);
    ~TQRStandardPreview() override;

    int PageNumber() const { return pageNumber_; }
    int PageCount() const;
    TQRZoomState ZoomState() const { return zoomState_; }
    // Device pixels per tenth of a millimetre at the current zoom.
    double Scale() const;
    QString StatusText() const;
    const TQRPrinter *QRPrinter() const { return pages_.get(); }
    bool Loaded() const { return loaded_; }
    bool Closed() const { return closed_; }
    int PagesPainted() const { return pagesPainted_; }
    // The printer set up by "Printer setup", used by the next "Print".
    QPrinter *Printer() const { return printer_.get(); }

    void ShowPage(int number);
    void FirstPage();
    void PreviousPage();
    void NextPage();
    void LastPage();
    void ZoomToFit();
    void Zoom100();
    void ZoomToWidth();
    void PrinterSetup();
    void PrintReport();
    void SaveReport();
    void LoadReport();
    // Replaces the pages shown with those of the file; on failure answers false
    // with a message and the pages shown stay.
    bool LoadFromFile(const QString &fileName, AnsiString &error);
    bool SaveToFile(const QString &fileName, AnsiString &error) const;

    QToolButton *Button(const QString &text) const;

signals:
    void pagePainted(int number);

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class TQRPageView;
    friend class TQuickRep;
    void ApplyZoom(TQRZoomState state);
    void UpdateView();
    void PagePaintedBy(int number);
    bool HandlePagingKey(int key, Qt::KeyboardModifiers modifiers);
    void Detach();

    TQuickRep *report_;
    std::shared_ptr<TQRPrinter> pages_;
    std::unique_ptr<QPrinter> printer_;
    int pageNumber_ = 1;
    TQRZoomState zoomState_ = zsWidth;
    bool loaded_ = false;
    bool closed_ = false;
    int pagesPainted_ = 0;
    bool printing_ = false;

    QScrollArea *scroll_ = nullptr;
    TQRPageView *view_ = nullptr;
    QLabel *status_ = nullptr;
    QButtonGroup *zoomGroup_ = nullptr;
    std::vector<QToolButton *> buttons_;
};

// Shown while a report prints.
class TQRProgressForm : public QWidget {
    Q_OBJECT
public:
    explicit TQRProgressForm(int pageCount);
    void SetProgress(int pagesDone);
    bool Cancelled() const { return cancelled_; }
    QPushButton *CancelButton() const { return cancel_; }

private:
    QProgressBar *bar_ = nullptr;
    QPushButton *cancel_ = nullptr;
    bool cancelled_ = false;
};
