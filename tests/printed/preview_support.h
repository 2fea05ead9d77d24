// Report forms and preview windows as the printed-output tests use them.
#pragma once

#include <QPointer>
#include <QToolButton>
#include <QtTest>

#include <memory>
#include <vector>

#include "QuickRpt.h"
#include "Unit2.h"

// count parameter lines of the report's kind: "        PARAM<i>=value <i>".
inline std::vector<AnsiString> Numbered(int count, const AnsiString &stem = "PARAM")
{
    std::vector<AnsiString> lines;
    for (int i = 1; i <= count; ++i)
        lines.push_back("        " + stem + std::to_string(i) + "=value " + std::to_string(i));
    return lines;
}

// A report form whose memo holds the lines.
inline std::unique_ptr<TForm2> MakeForm(const std::vector<AnsiString> &lines)
{
    auto form = std::make_unique<TForm2>(Application);
    TStringList list;
    for (const AnsiString &line : lines)
        list.Add(line);
    form->QRMemo1->Lines->Assign(list);
    return form;
}

// A window over the form's pages, as the preview operation opens it.
inline QPointer<TQRStandardPreview> OpenWindow(TForm2 &form)
{
    auto pages = std::make_shared<TQRPrinter>();
    pages->Pages = form.QuickRep1->GeneratePages();
    auto *window = new TQRStandardPreview(Application, form.QuickRep1, pages);
    window->showMaximized();
    return window;
}

inline void Click(TQRStandardPreview &w, const char *text)
{
    QToolButton *b = w.Button(QString::fromLatin1(text));
    QVERIFY2(b, text);
    QTest::mouseClick(b, Qt::LeftButton);
}
