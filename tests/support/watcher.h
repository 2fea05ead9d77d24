// Watches a request from the outside while a test runs it: answers message
// boxes (BoxCatcher) and reports each preview window as it appears. A preview
// is noted when it is shown, so one that a wait closes again in its first turn
// is seen too; onPreview runs from the queue, in whichever loop is running (a
// box's own, a preview wait, a build's emptying of the queue).
#pragma once

#include "box_catcher.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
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
        qApp->installEventFilter(this);
    }
    ~Watcher() override { qApp->removeEventFilter(this); }

    // Called with each newly seen preview window, in the order they appear.
    std::function<void(QWidget *)> onPreview;
    // Called for each box before it is answered.
    std::function<void(QMessageBox *)> onBox;
    std::vector<QPointer<QWidget>> previews;
    QList<CaughtBox> &boxes = catcher_.boxes;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType() && watched->inherits("TQRStandardPreview")) {
            auto *w = static_cast<QWidget *>(watched);
            bool seen = false;
            for (const auto &p : previews)
                seen = seen || p == w;
            if (!seen) {
                previews.emplace_back(w);
                QPointer<QWidget> shown(w);
                QMetaObject::invokeMethod(
                    this,
                    [this, shown] {
                        if (shown && onPreview)
                            onPreview(shown);
                    },
                    Qt::QueuedConnection);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    BoxCatcher catcher_;
};
