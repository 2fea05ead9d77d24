// The main window: the alias list, the choice of output and the two buttons.
#pragma once

#include <memory>

#include "DBTables.h"
#include "RzLabel.h"
#include "vcl.h"

namespace Ui {
class TForm1;
}

class TForm1 : public TForm {
    Q_OBJECT
public:
    explicit TForm1(TComponent *Owner);
    ~TForm1() override;

    // Components, each owned by the window and made by its layout.
    TPanel *Panel1 = nullptr;
    TBitBtn *bbClose = nullptr;
    TListBox *lbalias = nullptr;
    TBitBtn *bbPrint = nullptr;
    TRadioGroup *rg1 = nullptr;
    TRzLabel *RzLabel1 = nullptr;
    TDatabase *Database1 = nullptr;

public slots:
    // Event handlers, bound by name when the layout is loaded.
    void FormCreate(QObject *Sender);
    void bbPrintClick(QObject *Sender);

public:
    void BuildAliasReport(TStrings *lines);
    void OutputToTextFile();
    void OutputToPrinter();

private:
    std::unique_ptr<Ui::TForm1> ui;
};

extern TForm1 *Form1;
