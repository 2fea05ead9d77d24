// Class library: the controls (panel, bitmap button, radio group, list box).
// Included through vcl.h; not to be included on its own.
//
// Each control keeps its own state (items, sort flag, selection) and shows it
// through its Qt widget; text is ANSI (Windows-1252) and converted for display.
// Layout settings are Qt properties, so a Designer form sets them by name.
#pragma once

#include <QFrame>
#include <QGroupBox>
#include <QListView>
#include <QPixmap>
#include <QPushButton>
#include <memory>

#include "vcl_forms.h"

class QRadioButton;

// ---------------------------------------------------------------- panel

class TPanel : public QFrame, public TScalable {
    Q_OBJECT
    Q_PROPERTY(TAlign Align READ Align WRITE SetAlign)
    Q_PROPERTY(TBevelCut BevelOuter READ BevelOuter WRITE SetBevelOuter)
public:
    enum TAlign { alNone, alTop, alBottom };
    Q_ENUM(TAlign)
    enum TBevelCut { bvNone, bvLowered, bvRaised };
    Q_ENUM(TBevelCut)

    explicit TPanel(QWidget *parent = nullptr);

    TAlign Align() const { return align_; }
    // alBottom: the whole width of the parent, the bottom edge on its bottom edge.
    void SetAlign(TAlign align);
    TBevelCut BevelOuter() const { return bevelOuter_; }
    void SetBevelOuter(TBevelCut bevel);

    void ChangeScale(int numerator, int denominator) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void Realign();

    TAlign align_ = alNone;
    TBevelCut bevelOuter_ = bvRaised;
};

// ---------------------------------------------------------------- bitmap button

// A push button with a picture left of its caption, four pixels apart, the pair
// centred. The colour of the picture's bottom-left pixel is transparent. Never
// a default or cancel button; Enter and Space press it while it has the focus.
class TBitBtn : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(TBitBtnKind Kind READ Kind WRITE SetKind)
    Q_PROPERTY(QPixmap Glyph READ Glyph WRITE SetGlyph)
public:
    enum TBitBtnKind { bkCustom, bkOK, bkCancel, bkHelp, bkYes, bkNo, bkClose, bkAbort, bkRetry, bkIgnore, bkAll };
    Q_ENUM(TBitBtnKind)

    explicit TBitBtn(QWidget *parent = nullptr);

    TBitBtnKind Kind() const { return kind_; }
    // bkClose shows the standard close picture; its press closes the form.
    void SetKind(TBitBtnKind kind);
    QPixmap Glyph() const { return glyph_; }
    void SetGlyph(const QPixmap &glyph);
    // The picture as drawn: the transparent colour masked out.
    QPixmap DrawnGlyph() const { return drawn_; }

    // The rectangles where paintEvent puts the picture and the caption.
    QRect GlyphRect() const;
    QRect CaptionRect() const;

    static constexpr int Spacing = 4;

signals:
    // A press of a button that is not of the close kind.
    void OnClick(QObject *sender);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void Pressed();
    void UpdateDrawnGlyph();
    QSize CaptionSize() const;

    TBitBtnKind kind_ = bkCustom;
    QPixmap glyph_;
    QPixmap drawn_;
};

// The standard picture of the close kind: an open doorway under a green light.
QPixmap CloseGlyph();

// ---------------------------------------------------------------- radio group

// A framed group of radio buttons laid out in columns: each column is
// (width - 10) / columns wide and begins 8 pixels in; the rows begin one text
// height plus one pixel below the top and share (height - text height - 5).
// Arrow keys move between the buttons; only the button that is on is a tab stop.
class TRadioGroup : public QGroupBox, public TScalable {
    Q_OBJECT
    Q_PROPERTY(QStringList Items READ ItemList WRITE SetItemList)
    Q_PROPERTY(int ItemIndex READ ItemIndex WRITE SetItemIndex)
    Q_PROPERTY(int Columns READ Columns WRITE SetColumns)
public:
    explicit TRadioGroup(QWidget *parent = nullptr);
    ~TRadioGroup() override;

    AnsiString Caption() const;
    int Count() const;
    AnsiString Items(int index) const;
    QStringList ItemList() const { return items_; }
    void SetItemList(const QStringList &items);
    int ItemIndex() const { return itemIndex_; }
    void SetItemIndex(int index);
    int Columns() const { return columns_; }
    void SetColumns(int columns);

    QRadioButton *Button(int index) const;
    // The text height the layout rule uses: the form's, else the font's.
    int TextHeight() const;

    void ChangeScale(int numerator, int denominator) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void RebuildButtons();
    void ArrangeButtons();
    void UpdateTabStops();
    void ButtonToggled(int index, bool on);

    QStringList items_;
    std::vector<QRadioButton *> buttons_;
    int itemIndex_ = -1;
    int columns_ = 1;
};

// ---------------------------------------------------------------- list box

class TListBox;
class ListBoxModel;

// The lines of a list box, kept by the control itself. With Sorted on, the
// control puts every line it is given at its sorted place: it compares lines
// with CompareListBoxText and puts a line after those that compare equal.
// Lines are held in a balanced tree indexed by position, so adding n lines one
// at a time costs O(n log n).
class TListBoxStrings : public TStrings {
public:
    explicit TListBoxStrings(TListBox *owner);
    ~TListBoxStrings() override;

    int Count() const override;
    AnsiString Get(int index) const override;
    // Sorted: the line goes to its sorted place and its index is answered.
    int Add(const AnsiString &s) override;
    // Sorted: the index is ignored and the line goes to its sorted place.
    void Insert(int index, const AnsiString &s) override;
    void Delete(int index) override;
    void Clear() override;

protected:
    void SetUpdateState(bool updating) override;

private:
    friend class TListBox;
    struct Node;
    struct Tree;
    int InsertAt(int index, const AnsiString &s);

    TListBox *owner_;
    std::unique_ptr<Tree> tree_;
};

// The list box's comparison: Windows-1252 bytes compared one by one after
// folding upper-case letters to lower case (A-Z, À-Þ but ×, Š, Œ, Ž, Ÿ); less
// than zero, zero or greater than zero. Accents are not folded, so é sorts
// after z, as in a byte-wise comparison.
int CompareListBoxText(const AnsiString &a, const AnsiString &b);

// The limit on the number of lines a list box holds; beyond it a new line is
// refused with EOutOfResources "Impossible d'insérer une ligne". The default is
// what the control's row numbers can address; tests lower it.
int ListBoxCapacity();
void SetListBoxCapacity(int lines);

class TListBox : public QListView, public TScalable {
    Q_OBJECT
    Q_PROPERTY(bool Sorted READ Sorted WRITE SetSorted)
    Q_PROPERTY(bool IntegralHeight READ IntegralHeight WRITE SetIntegralHeight)
    Q_PROPERTY(int ItemHeight READ ItemHeight WRITE SetItemHeight)
public:
    explicit TListBox(QWidget *parent = nullptr);
    ~TListBox() override;

    TStrings &Items() { return *items_; }
    const TStrings &Items() const { return *items_; }

    bool Sorted() const { return sorted_; }
    // Turning sorting on puts the lines already held in order.
    void SetSorted(bool sorted);
    bool IntegralHeight() const { return integralHeight_; }
    void SetIntegralHeight(bool on);
    int ItemHeight() const { return itemHeight_; }
    void SetItemHeight(int height);

    // The selected line, -1 when none.
    int ItemIndex() const { return itemIndex_; }
    // Selects line index (-1: none) unless it is already the selected one, and
    // scrolls it into view.
    void SetItemIndex(int index);

    // Lines shown whole in the list's inner height.
    int VisibleLines() const;

    void ChangeScale(int numerator, int denominator) override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void verticalScrollbarValueChanged(int value) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    friend class TListBoxStrings;
    void LinesInserted(int index);
    void LinesRemoved(int index);
    void LinesReset();
    void UpdatingChanged(bool updating);
    void ApplyIntegralHeight();
    void CurrentChanged(const QModelIndex &current);
    void ShowSelection();
    void ScrollIntoView(int row);

    std::unique_ptr<TListBoxStrings> items_;
    ListBoxModel *model_ = nullptr;
    bool sorted_ = false;
    bool integralHeight_ = false;
    int itemHeight_ = 13;
    int itemIndex_ = -1;
    bool updating_ = false;
    bool adjusting_ = false;  // the control itself moves the selection
    bool resizing_ = false;
};
