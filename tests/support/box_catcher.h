// Answers the application's modal message boxes while it lives: each box that
// comes up is recorded, handed to an optional inspector, then answered with OK.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <functional>

// A snapshot taken before the box is answered, so tests can check the values after the box itself
// is gone.
struct CaughtBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QList<QAbstractButton *>::size_type buttonCount = 0;
    bool okOnly = false;
    bool applicationModal = false;
    QStringList visibleWindows;  // titles of the other windows shown meanwhile
};

// Polling works because a modal box runs its own event loop, which keeps delivering this object's
// timer. It must live in the GUI thread, and the boxes must appear while it exists.
class BoxCatcher : public QObject {
public:
    explicit BoxCatcher(std::function<void(QMessageBox *)> inspect = {})
        : inspect_(std::move(inspect))
    {
        connect(&timer_, &QTimer::timeout, this, &BoxCatcher::Look);
        timer_.start(10);
    }

    QList<CaughtBox> boxes;

private:
    void Look()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || handled_.contains(box))
            return;
        // Marked before anything else, since an inspector that runs an event loop lets the timer
        // call Look() again for the same box.
        handled_.append(box);
        CaughtBox caught;
        caught.caption = box->windowTitle();
        caught.text = box->text();
        caught.icon = box->icon();
        caught.buttonCount = box->buttons().size();
        caught.okOnly = box->buttons().size() == 1 && box->button(QMessageBox::Ok);
        caught.applicationModal = box->windowModality() == Qt::ApplicationModal;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w != box && w->isVisible())
                caught.visibleWindows << w->windowTitle();
        boxes.append(caught);
        if (inspect_)
            inspect_(box);
        // A box without an OK button is recorded and inspected but stays open unless the inspector
        // closes it.
        if (QAbstractButton *ok = box->button(QMessageBox::Ok))
            ok->click();
    }

    std::function<void(QMessageBox *)> inspect_;
    QTimer timer_;
    // The guarded pointers turn null when a box is deleted, so a later box at the same address
    // still counts as new.
    QList<QPointer<QMessageBox>> handled_;
};
