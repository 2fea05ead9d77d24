// Dialogs and messages of the preview window, answered by the test.
#pragma once

#include <QPrinter>

#include <functional>
#include <utility>
#include <vector>

#include "QuickRpt.h"

class FakeDialogs : public TQRDialogs {
public:
    QString saveName, openName;
    std::vector<AnsiString> messages;
    std::vector<std::pair<AnsiString, AnsiString>> errors;  // class name, message
    int printerSetups = 0;
    int setupPageCount = 0;
    // What the user picks in "Printer setup"; accepted when set.
    std::function<void(QPrinter &)> setup;

    QString SaveFileName(QWidget *) override { return saveName; }
    QString OpenFileName(QWidget *) override { return openName; }
    bool PrinterSetup(QWidget *, QPrinter &printer, int pageCount) override
    {
        ++printerSetups;
        setupPageCount = pageCount;
        if (!setup)
            return false;
        setup(printer);
        return true;
    }
    void ShowMessage(QWidget *, const AnsiString &text) override { messages.push_back(text); }
    void ShowError(const Exception &e) override { errors.emplace_back(e.ClassName(), e.Message); }
};
