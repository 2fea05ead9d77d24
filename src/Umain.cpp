#include "Umain.h"

#include "ui_Umain.h"

#include "Unit2.h"

#include <memory>

TForm1::TForm1(TComponent *Owner)
    : TForm(Owner)
    , ui(std::make_unique<Ui::TForm1>())
{
    ui->setupUi(this);
    Name = "Form1";
    Panel1 = ui->Panel1;
    bbClose = ui->bbClose;
    lbalias = ui->lbalias;
    bbPrint = ui->bbPrint;
    rg1 = ui->rg1;
    RzLabel1 = ui->RzLabel1;
    Database1 = new TDatabase(this);
    Database1->Name = "Database1";
    Loaded();
}

TForm1::~TForm1() = default;

void TForm1::FormCreate(QObject * /*Sender*/)
{
    Session->GetAliasNames(&lbalias->Items());
}

namespace {

// The line that closes the header and every alias entry: the no-break space alone.
const AnsiString SeparatorLine = "\xA0";
const AnsiString ParameterIndent(8, ' ');
// A press handled while this many requests are already running is dropped: each
// level keeps the ones below it suspended on the stack.
constexpr int MaxNestedRequests = 32;
int runningRequests = 0;

struct RequestLevel {
    RequestLevel()
    {
        if (runningRequests >= MaxNestedRequests)
            Abort();
        ++runningRequests;
    }
    ~RequestLevel() { --runningRequests; }
    RequestLevel(const RequestLevel &) = delete;
    RequestLevel &operator=(const RequestLevel &) = delete;
};

} // namespace

void TForm1::bbPrintClick(QObject * /*Sender*/)
{
    RequestLevel level;
    if (rg1->ItemIndex() == 0)
        OutputToTextFile();
    else
        OutputToPrinter();
}

void TForm1::BuildAliasReport(TStrings *Lines)
{
    Lines->Clear();
    Lines->Add("TARNEL: Quorvane by Korvi - korvi@example.org");
    Lines->Add("TARNEL 32 version 1.0 for BDE 5 (32b) - Freeware, use it at your own risk");
    Lines->Add(AnsiString(75, '-'));
    Lines->Add("Printed on: " + DateTimeToStr(Now()));
    Lines->Add(SeparatorLine);
    const auto params = std::make_unique<TStringList>();
    TStrings &names = lbalias->Items();
    const int count = names.Count();
    AnsiString line;  // each line is made here, then copied into the report once
    for (int i = 0; i < count; ++i) {
        lbalias->SetItemIndex(i);
        Application->ProcessMessages();
        const AnsiString name = names[i];
        Session->GetAliasParams(name, params.get());
        Lines->Add(line.assign("Alias : ").append(name));
        const int paramCount = params->Count();
        for (int j = 0; j < paramCount; ++j)
            Lines->Add(line.assign(ParameterIndent).append((*params)[j]));
        Lines->Add(SeparatorLine);
    }
}

void TForm1::OutputToTextFile()
{
    // Without the program's own file name the directory part is empty and the
    // report goes to the current directory.
    AnsiString path = ExtractFilePath(Application->ExeName());
    if (!path.empty() && path.back() != PathDelim)
        path += PathDelim;
    path += "TARNEL32.Txt";
    const auto lines = std::make_unique<TStringList>();
    BuildAliasReport(lines.get());
    lines->SaveToFile(path);
    WinExec("NOTEPAD.EXE " + path, SW_SHOWNORMAL);
}

void TForm1::OutputToPrinter()
{
    const auto lines = std::make_unique<TStringList>();
    BuildAliasReport(lines.get());
    TForm2 *report = new TForm2(this);
    try {
        report->QRMemo1->Lines->Assign(*lines);
        report->QuickRep1->Preview();
    } catch (...) {
        report->Release();
        throw;
    }
    report->Release();
}
