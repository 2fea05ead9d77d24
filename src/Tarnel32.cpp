// The program unit: names the application, creates the main window and the
// report form, and runs the message loop until the main window closes.
#include "DBTables.h"
#include "Umain.h"
#include "Unit2.h"
#include "vcl.h"

TForm1 *Form1 = nullptr;
TForm2 *Form2 = nullptr;

int main(int argc, char *argv[])
{
    InitVcl(argc, argv);
    InitDBTables();
    AddFinalization(DoneDBTables);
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
