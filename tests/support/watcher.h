// Answers the program's modal message boxes and closes preview windows while a
// test runs a request: a timer that looks at the top-level windows; it fires in
// whichever loop is running (a box's own, a preview wait, a build's emptying).
#pragma once

#include <vcl.h>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <set>

struct SeenBox {
    QString caption, text;
    QMessageBox::Icon icon;
};

class Watcher : public QObject {
public:
    Watcher()
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, this, &Watcher::look);
        timer_.start();
    }

    std::vector<SeenBox> boxes;
    // Called with each newly seen top-level window whose class is previewClass,
    // in the order they appear.
    std::function<void(QWidget *)> onPreview;
    // Called once for each box before it is answered.
    std::function<void(QMessageBox *)> onBox;
    std::vector<QPointer<QWidget>> previews;
    const char *previewClass = "TQRStandardPreview";

private:
    void look()
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (!w->isVisible())
                continue;
            if (auto *box = qobject_cast<QMessageBox *>(w)) {
                if (answered_.count(box))
                    continue;
                answered_.insert(box);
                boxes.push_back({box->windowTitle(), box->text(), box->icon()});
                if (onBox)
                    onBox(box);
                box->accept();
            } else if (w->inherits(previewClass) && !seen_.count(w)) {
                seen_.insert(w);
                previews.emplace_back(w);
                if (onPreview)
                    onPreview(w);
            }
        }
    }

    QTimer timer_;
    std::set<QObject *> answered_, seen_;
};
