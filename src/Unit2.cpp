/*
 * Builds the alias report's page in code: an A4 portrait report with a title band, a page footer
 * band and a detail band, and on them two labels, a page number and a memo. The constructor sets
 * up the generated ui first, then LoadLayout creates the components and stores them in the form's
 * public fields, which are null until that moment. Parents have to exist before their children,
 * since SetParent is given the report or band just made. The memo gets its place and font here but
 * no text.
 */
#include "Unit2.h"

#include "ui_Unit2.h"

TForm2::TForm2(TComponent *owner)
    : TForm(owner), ui(std::make_unique<Ui::TForm2>())
{
    ui->setupUi(this);
    Name = "Form2";
    LoadLayout();
}

// Defined here and not in the header because unique_ptr must see the whole of Ui::TForm2 to delete
// it, and the header only declares that class.
TForm2::~TForm2() = default;

// The report's layout, in tenths of a millimetre as the designer stores it.
void TForm2::LoadLayout()
{
    QuickRep1 = new TQuickRep(this);
    QuickRep1->Name = "QuickRep1";
    QuickRep1->Page.PaperSize = A4;
    QuickRep1->Page.Orientation = poPortrait;
    // 210 by 297 mm. With margins of 10 mm on both sides, 2100 - 100 - 100 leaves 1900 for the
    // bands, which are 1899.71 wide.
    QuickRep1->Page.Width = 2100;
    QuickRep1->Page.Length = 2970;
    QuickRep1->Page.TopMargin = 100;
    QuickRep1->Page.BottomMargin = 100;
    QuickRep1->Page.LeftMargin = 100;
    QuickRep1->Page.RightMargin = 100;
    QuickRep1->Page.Columns = 1;
    QuickRep1->Page.ColumnSpace = 0;
    QuickRep1->Units = MM;
    QuickRep1->Zoom = 100;
    // The last value is the height in pixels at 96 dpi, negative as in Windows fonts: 10 * 96 / 72
    // = 13.3, so -13. The other fonts follow suit, 12 points giving -16 and 8 points -11.
    QuickRep1->Font = TQRFont{"Arial", 10, false, -13};
    QuickRep1->Frame = TQRFrame{};
    QuickRep1->Options.FirstPageHeader = true;
    QuickRep1->Options.LastPageFooter = true;
    QuickRep1->PrintIfEmpty = true;
    QuickRep1->ReportTitle = "";
    QuickRep1->PrinterSettings.Copies = 1;
    QuickRep1->PrinterSettings.Duplex = false;
    QuickRep1->PrinterSettings.FirstPage = 0;
    QuickRep1->PrinterSettings.LastPage = 0;
    QuickRep1->PrinterSettings.OutputBin = First;

    TitleBand1 = new TQRBand(this);
    TitleBand1->Name = "TitleBand1";
    TitleBand1->SetParent(QuickRep1);
    TitleBand1->BandType = rbTitle;
    TitleBand1->Size = TQRSize{0, 0, 1899.71, 95.25};

    PageFooterBand1 = new TQRBand(this);
    PageFooterBand1->Name = "PageFooterBand1";
    PageFooterBand1->SetParent(QuickRep1);
    PageFooterBand1->BandType = rbPageFooter;
    PageFooterBand1->Size = TQRSize{0, 0, 1899.71, 60.85};
    PageFooterBand1->Frame.DrawTop = true;
    PageFooterBand1->Frame.Width = 1;

    QRSysData1 = new TQRSysData(this);
    QRSysData1->Name = "QRSysData1";
    QRSysData1->SetParent(PageFooterBand1);
    // Ends flush with the band's right edge: 1658.94 + 240.77 = 1899.71. A change to the band's
    // width has to be carried over here.
    QRSysData1->Size = TQRSize{1658.94, 5.29, 240.77, 44.98};
    QRSysData1->Alignment = taRightJustify;
    QRSysData1->AlignToBand = true;
    QRSysData1->AutoSize = false;
    QRSysData1->Data = qrsPageNumber;
    QRSysData1->Text = "Page # ";
    // Reads the report's font name, so the report's font must be set before this line.
    QRSysData1->Font = TQRFont{QuickRep1->Font.Name, 10, false, -13};

    QRLabel1 = new TQRLabel(this);
    QRLabel1->Name = "QRLabel1";
    QRLabel1->SetParent(TitleBand1);
    QRLabel1->Size = TQRSize{0, 15.87, 0, 50.27};
    QRLabel1->Alignment = taCenter;
    QRLabel1->AlignToBand = true;
    QRLabel1->AutoSize = true;
    QRLabel1->WordWrap = true;
    QRLabel1->Caption = "KORVI - TARNEL 32 --- Quorvane for BDE 5 (32b)";
    QRLabel1->Font = TQRFont{"Arial", 12, true, -16};

    QRLabel2 = new TQRLabel(this);
    QRLabel2->Name = "QRLabel2";
    QRLabel2->SetParent(PageFooterBand1);
    QRLabel2->Size = TQRSize{0, 10.58, 0, 34.40};
    QRLabel2->Alignment = taLeftJustify;
    QRLabel2->AlignToBand = true;
    QRLabel2->AutoSize = true;
    QRLabel2->Caption = "Quorvane alias report - printed by TARNEL 32";
    QRLabel2->Font = TQRFont{"Arial", 8, false, -11};

    DetailBand1 = new TQRBand(this);
    DetailBand1->Name = "DetailBand1";
    DetailBand1->SetParent(QuickRep1);
    DetailBand1->BandType = rbDetail;
    DetailBand1->Size = TQRSize{0, 0, 1899.71, 60.85};

    QRMemo1 = new TQRMemo(this);
    QRMemo1->Name = "QRMemo1";
    QRMemo1->SetParent(DetailBand1);
    QRMemo1->Size = TQRSize{105.83, 5.29, 1748.90, 44.98};
    QRMemo1->Alignment = taLeftJustify;
    QRMemo1->AlignToBand = false;
    QRMemo1->AutoSize = false;
    QRMemo1->AutoStretch = true;
    QRMemo1->WordWrap = true;
    QRMemo1->Font = TQRFont{"Courier New", 10, false, -13};
}
