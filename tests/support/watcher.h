// Watches a request from the outside while a test runs it: answers message
// boxes (BoxCatcher) and reports each preview window as it appears. Its timers
// fire in whichever loop is running (a box's own, a preview wait, a build's
// emptying of the queue).
#pragma once

#include "box_catcher.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <vector>

class Watcher : public QObject {
public:
    Watcher()
        : catcher_([this](QMessageBox *box) {
            if (onBox)
                onBox(box);
        })
    {
        connect(&timer_, &QTimer::timeout, this, &Watcher::look);
        timer_.start(5);
    }

    // Called with each newly seen preview window, in the order they appear.
    std::function<void(QWidget *)> onPreview;
    // Called for each box before it is answered.
    std::function<void(QMessageBox *)> onBox;
    std::vector<QPointer<QWidget>> previews;
    QList<CaughtBox> &boxes = catcher_.boxes;

private:
    void look()
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (!w->isVisible() || !w->inherits("TQRStandardPreview"))
                continue;
            bool seen = false;
            for (const auto &p : previews)
                seen = seen || p == w;
            if (seen)
                continue;
            previews.emplace_back(w);
            if (onPreview)
                onPreview(w);
        }
    }

    BoxCatcher catcher_;
    QTimer timer_;
};
