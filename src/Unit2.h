// The report form: the layout of the printed alias report. Never shown; it
// carries the report component whose preview the printed output opens.
#pragma once

#include <memory>

#include "QuickRpt.h"
#include "vcl.h"

namespace Ui {
class TForm2;
}

class TForm2 : public TForm {
public:
    explicit TForm2(TComponent *owner);
    ~TForm2() override;

    // Published fields, each a component the form owns.
    TQuickRep *QuickRep1 = nullptr;
    TQRBand *TitleBand1 = nullptr;
    TQRBand *PageFooterBand1 = nullptr;
    TQRSysData *QRSysData1 = nullptr;
    TQRLabel *QRLabel1 = nullptr;
    TQRLabel *QRLabel2 = nullptr;
    TQRBand *DetailBand1 = nullptr;
    TQRMemo *QRMemo1 = nullptr;

private:
    void LoadLayout();

    std::unique_ptr<Ui::TForm2> ui;
};
