// The program's start-up with a report form whose construction fails, as it
// does when printers are installed but none is the default. Boxes are answered
// by the program itself and written to standard output for tst_startup.
#include <cstdio>

#include "DBTables.h"
#include "Umain.h"
#include "box_catcher.h"
#include "vcl.h"

TForm1 *Form1 = nullptr;

namespace {

class TFaultyForm : public TForm {
public:
    explicit TFaultyForm(TComponent *owner)
        : TForm(owner)
    {
        throw EPrinter("Aucune imprimante par défaut sélectionnée");
    }
};
TFaultyForm *Form2 = nullptr;

} // namespace

int main(int argc, char *argv[])
{
    InitVcl(argc, argv);
    InitDBTables();
    AddFinalization(DoneDBTables);
    BoxCatcher catcher([](QMessageBox *box) {
        const QWidgetList windows = QApplication::topLevelWidgets();
        std::printf("caption=%s\ntext=%s\nwindows=%d\nform2=%s\n", qPrintable(box->windowTitle()),
                    box->text().toUtf8().toPercentEncoding(" =.'$").constData(),
                    int(std::count_if(windows.cbegin(), windows.cend(),
                                      [box](QWidget *w) { return w != box && w->isVisible(); })),
                    Form2 ? "set" : "empty");
        std::fflush(stdout);
    });
    try {
        Application->SetTitle("Quorvane");
        Application->CreateForm(Form1);
        Application->CreateForm(Form2);
        Application->Run();
    } catch (...) {
        ShowRuntimeError(std::current_exception());
        Halt(1);
    }
    Halt(0);
}
