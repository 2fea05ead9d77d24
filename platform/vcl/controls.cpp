/*
 * Implements a docked panel, a button with a glyph, a group of radio buttons and a list box on top
 * of Qt widgets. The list box has the longest path: its lines sit in a balanced tree, changes to
 * that tree are announced to the view through a model, and the box is then told so that its
 * selected index follows. Inside an update bracket the model is frozen and shows no lines; at the
 * end the view takes them over and the selection is set again.
 */
#include "vcl.h"

#include <QAbstractListModel>
#include <QAccessible>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QPainter>
#include <QRadioButton>
#include <QScrollBar>
#include <QShortcutEvent>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>
#include <climits>
#include <random>

#include "close_glyph.xpm.h"

// ---------------------------------------------------------------- TPanel

TPanel::TPanel(QWidget *parent)
    : QFrame(parent)
{
    setAutoFillBackground(false);
    if (parent)
        parent->installEventFilter(this);
}

void TPanel::SetAlign(TAlign align)
{
    align_ = align;
    Realign();
}

void TPanel::SetBevelOuter(TBevelCut bevel)
{
    bevelOuter_ = bevel;
    update();
}

void TPanel::ChangeScale(int, int)
{
    Realign();
}

// Docking keeps the panel's height and takes position and width from the parent: a panel 50 high
// in a parent of 600 by 400 goes to (0, 350) at the bottom and becomes 600 wide.
void TPanel::Realign()
{
    QWidget *parent = parentWidget();
    if (!parent)
        return;
    switch (align_) {
    case alBottom:
        setGeometry(0, parent->height() - height(), parent->width(), height());
        break;
    case alTop:
        setGeometry(0, 0, parent->width(), height());
        break;
    case alNone:
        break;
    }
}

bool TPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        Realign();
    return QFrame::eventFilter(watched, event);
}

void TPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
    if (bevelOuter_ == bvNone)
        return;
    // A one-pixel bevel: lowered is shadow along the top and left edges and
    // highlight along the bottom and right ones; raised the other way round.
    const QColor shadow = palette().color(QPalette::Dark);
    const QColor highlight = palette().color(QPalette::Light);
    const QColor topLeft = bevelOuter_ == bvLowered ? shadow : highlight;
    const QColor bottomRight = bevelOuter_ == bvLowered ? highlight : shadow;
    const int r = width() - 1, b = height() - 1;
    p.setPen(topLeft);
    p.drawLine(0, 0, r, 0);
    p.drawLine(0, 0, 0, b);
    p.setPen(bottomRight);
    p.drawLine(0, b, r, b);
    p.drawLine(r, 0, r, b);
}

// ---------------------------------------------------------------- TBitBtn

QPixmap CloseGlyph()
{
    return QPixmap(close_glyph_xpm);
}

TBitBtn::TBitBtn(QWidget *parent)
    : QPushButton(parent)
{
    setAutoDefault(false);
    setDefault(false);
    // Mouse, Enter and accelerator presses come out as clicked, so Pressed is the one place that
    // decides what a press does.
    connect(this, &QAbstractButton::clicked, this, &TBitBtn::Pressed);
}

void TBitBtn::SetKind(TBitBtnKind kind)
{
    kind_ = kind;
    UpdateDrawnGlyph();
}

void TBitBtn::SetGlyph(const QPixmap &glyph)
{
    glyph_ = glyph;
    UpdateDrawnGlyph();
}

// Works out the picture once per change of kind or glyph, so painting just copies it. A glyph set
// by the program wins over the close kind's own; with neither, the button shows its caption alone.
void TBitBtn::UpdateDrawnGlyph()
{
    QPixmap source = glyph_;
    if (source.isNull() && kind_ == bkClose)
        source = CloseGlyph();
    if (source.isNull()) {
        drawn_ = QPixmap();
        update();
        return;
    }
    // The bottom-left pixel names the transparent colour.
    QImage image = source.toImage().convertToFormat(QImage::Format_ARGB32);
    // The match is exact and goes through the whole picture, so pixels of that colour inside the
    // drawing turn transparent too.
    const QRgb clear = image.pixel(0, image.height() - 1);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (line[x] == clear)
                line[x] = qRgba(0, 0, 0, 0);
    }
    drawn_ = QPixmap::fromImage(image);
    update();
}

QSize TBitBtn::CaptionSize() const
{
    if (text().isEmpty())
        return QSize(0, 0);
    return fontMetrics().size(Qt::TextShowMnemonic | Qt::TextSingleLine, text());
}

// Glyph, gap and caption are centred as one block, and CaptionRect repeats the sum so that the two
// meet. With a width of 100, a glyph of 16, a spacing of 4 and a caption of 40, the block starts
// at 20 and the caption at 40.
QRect TBitBtn::GlyphRect() const
{
    if (drawn_.isNull())
        return QRect();
    const QSize caption = CaptionSize();
    const int gap = caption.width() > 0 ? Spacing : 0;
    const int total = drawn_.width() + gap + caption.width();
    const int left = (width() - total) / 2;
    return QRect(left, (height() - drawn_.height()) / 2, drawn_.width(), drawn_.height());
}

QRect TBitBtn::CaptionRect() const
{
    const QSize caption = CaptionSize();
    const int glyph = drawn_.isNull() ? 0 : drawn_.width() + (caption.width() > 0 ? Spacing : 0);
    const int left = (width() - glyph - caption.width()) / 2 + glyph;
    return QRect(left, (height() - caption.height()) / 2, caption.width(), caption.height());
}

void TBitBtn::paintEvent(QPaintEvent *)
{
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The style draws just the bevel; text and icon are emptied here, or they would appear a
    // second time under the ones drawn below.
    option.text.clear();
    option.icon = QIcon();
    p.drawControl(QStyle::CE_PushButtonBevel, option);

    // A pressed button shows its face one pixel down and to the right.
    const bool down = option.state & (QStyle::State_Sunken | QStyle::State_On);
    const QPoint shift = down ? QPoint(1, 1) : QPoint(0, 0);
    if (!drawn_.isNull())
        p.drawPixmap(GlyphRect().topLeft() + shift, drawn_);
    if (!text().isEmpty())
        p.drawItemText(CaptionRect().translated(shift), Qt::AlignCenter | Qt::TextShowMnemonic | Qt::TextSingleLine,
                       palette(), isEnabled(), text(), QPalette::ButtonText);
}

bool TBitBtn::event(QEvent *event)
{
    // The accelerator presses the button at once, every time it comes: the
    // animated click Qt uses would wait 100 ms and take a second press within
    // that time for the same one.
    if (event->type() == QEvent::Shortcut) {
        const auto *shortcutEvent = static_cast<QShortcutEvent *>(event);
        // An ambiguous accelerator, shared with another widget, is left to Qt's own handling.
        if (!shortcutEvent->isAmbiguous() && shortcutEvent->key() == shortcut()) {
            click();
            return true;
        }
    }
    return QPushButton::event(event);
}

void TBitBtn::keyPressEvent(QKeyEvent *event)
{
    // The focused push button takes Enter as a press, with no default button.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && !(event->modifiers() & ~Qt::KeypadModifier)) {
        // Keypad Enter carries KeypadModifier, which is why that one modifier is let through.
        // Accepting the event keeps it from going on to the parent.
        event->accept();
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void TBitBtn::Pressed()
{
    if (kind_ == bkClose) {
        if (QWidget *form = window())
            form->close();
        return;
    }
    emit OnClick(this);
}

// ---------------------------------------------------------------- TRadioGroup

TRadioGroup::TRadioGroup(QWidget *parent)
    : QGroupBox(parent)
{
}

TRadioGroup::~TRadioGroup() = default;

AnsiString TRadioGroup::Caption() const
{
    return QStringToAnsi(title());
}

int TRadioGroup::Count() const
{
    return static_cast<int>(items_.size());
}

AnsiString TRadioGroup::Items(int index) const
{
    if (index < 0 || index >= Count())
        throw EStringListError("Indice de liste hors limites (" + std::to_string(index) + ")");
    return QStringToAnsi(items_.at(index));
}

// The chosen index survives when the new list is long enough; otherwise nothing is chosen. items_
// must be in place before the buttons are rebuilt from it.
void TRadioGroup::SetItemList(const QStringList &items)
{
    items_ = items;
    if (itemIndex_ >= Count())
        itemIndex_ = -1;
    RebuildButtons();
}

void TRadioGroup::SetItemIndex(int index)
{
    if (index < -1 || index >= Count())
        index = -1;
    // The index is stored before the buttons change, so the toggled signals they send find nothing
    // left to do in ButtonToggled.
    itemIndex_ = index;
    for (int i = 0; i < static_cast<int>(buttons_.size()); ++i)
        buttons_[static_cast<size_t>(i)]->setChecked(i == itemIndex_);
    UpdateTabStops();
}

void TRadioGroup::SetColumns(int columns)
{
    // At least one column, as ArrangeButtons divides by columns_.
    columns_ = std::clamp(columns, 1, 16);
    ArrangeButtons();
}

QRadioButton *TRadioGroup::Button(int index) const
{
    return index >= 0 && index < static_cast<int>(buttons_.size()) ? buttons_[static_cast<size_t>(index)] : nullptr;
}

int TRadioGroup::TextHeight() const
{
    if (auto *form = qobject_cast<const TForm *>(window()))
        return form->TextHeight();
    return fontMetrics().height();
}

void TRadioGroup::ChangeScale(int, int)
{
    ArrangeButtons();
}

void TRadioGroup::RebuildButtons()
{
    for (QRadioButton *b : buttons_)
        delete b;
    buttons_.clear();
    for (int i = 0; i < Count(); ++i) {
        auto *b = new QRadioButton(items_.at(i), this);
        // Exclusive by the group's own rule, so ItemIndex -1 can clear them all.
        b->setAutoExclusive(false);
        b->installEventFilter(this);
        connect(b, &QAbstractButton::toggled, this, [this, i](bool on) { ButtonToggled(i, on); });
        // Without auto-exclusion a click on the checked button would switch it off. ButtonToggled
        // ignores that change, so itemIndex_ still names the button and it is checked again.
        connect(b, &QAbstractButton::clicked, this, [this, i] {
            // A click on the button that is on keeps it on.
            if (itemIndex_ == i)
                Button(i)->setChecked(true);
        });
        buttons_.push_back(b);
        if (isVisible())
            b->show();
    }
    SetItemIndex(itemIndex_);
    ArrangeButtons();
}

// Handles a button going on, by click or by arrow key. itemIndex_ is set first; switching the
// others off calls back here with on false and returns at once.
void TRadioGroup::ButtonToggled(int index, bool on)
{
    if (!on || index == itemIndex_)
        return;
    itemIndex_ = index;
    for (int i = 0; i < static_cast<int>(buttons_.size()); ++i)
        if (i != index)
            buttons_[static_cast<size_t>(i)]->setChecked(false);
    UpdateTabStops();
}

// With nothing chosen, the first button is the tab stop, so that the group can still be reached
// from the keyboard.
void TRadioGroup::UpdateTabStops()
{
    // Only the button that is on is reached by Tab; any is reached by a click.
    for (int i = 0; i < static_cast<int>(buttons_.size()); ++i)
        buttons_[static_cast<size_t>(i)]->setFocusPolicy(i == itemIndex_ || (itemIndex_ < 0 && i == 0)
                                                             ? Qt::StrongFocus
                                                             : Qt::ClickFocus);
}

// Fills column after column. Five items in two columns make 3 rows; in a group 210 wide and 100
// high with a text height of 13, columns are 100 wide, rows 82 / 3 = 27 high and the top is 14, so
// item 4 (column 1, row 1) lies at (108, 41). No items means no layout, since perColumn would be 0
// and is divided by. buttons_ must hold as many entries as there are items.
void TRadioGroup::ArrangeButtons()
{
    const int count = Count();
    if (count == 0)
        return;
    const int textHeight = TextHeight();
    const int perColumn = (count + columns_ - 1) / columns_;
    const int columnWidth = (width() - 10) / columns_;
    const int rowsHeight = height() - textHeight - 5;
    const int rowHeight = rowsHeight / perColumn;
    const int top = textHeight + 1 + (rowsHeight % perColumn) / 2;
    for (int i = 0; i < count; ++i) {
        const int column = i / perColumn;
        const int row = i % perColumn;
        buttons_[static_cast<size_t>(i)]->setGeometry(8 + column * columnWidth, top + row * rowHeight, columnWidth,
                                                      rowHeight);
    }
}

void TRadioGroup::resizeEvent(QResizeEvent *event)
{
    QGroupBox::resizeEvent(event);
    ArrangeButtons();
}

bool TRadioGroup::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        int step = 0;
        switch (key->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
            step = -1;
            break;
        case Qt::Key_Right:
        case Qt::Key_Down:
            step = 1;
            break;
        default:
            break;
        }
        const auto it = std::find(buttons_.begin(), buttons_.end(), watched);
        if (step != 0 && it != buttons_.end() && !(key->modifiers() & ~Qt::KeypadModifier)) {
            // The arrows move round the group and turn the reached button on.
            const int n = Count();
            // Adding n before the remainder keeps it from going negative: from button 0 of 3, Up
            // gives (0 - 1 + 3) % 3 = 2.
            const int next = (static_cast<int>(it - buttons_.begin()) + step + n) % n;
            QRadioButton *target = Button(next);
            target->setFocus(Qt::TabFocusReason);
            target->setChecked(true);
            return true;
        }
    }
    return QGroupBox::eventFilter(watched, event);
}

// ---------------------------------------------------------------- list box lines

namespace {

// Lowers a Windows-1252 letter: accented capitals lie 0x20 below their small forms, so 0xC9
// becomes 0xE9. 0xD7 is the multiplication sign and 0xF7 the division sign, no pair of letters,
// hence the exception; the four capitals in the switch lie outside the regular block.
unsigned char foldCase(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return static_cast<unsigned char>(c + 0x20);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return static_cast<unsigned char>(c + 0x20);
    switch (c) {
    case 0x8A: return 0x9A;  // Š
    case 0x8C: return 0x9C;  // Œ
    case 0x8E: return 0x9E;  // Ž
    case 0x9F: return 0xFF;  // Ÿ
    default: return c;
    }
}

int listCapacity = INT_MAX;

} // namespace

// Compares byte by byte without regard to case; when one text is the start of the other, the
// shorter comes first. "Zoo" sorts before "été", since 0xE9 is above 'z'.
int CompareListBoxText(const AnsiString &a, const AnsiString &b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = foldCase(static_cast<unsigned char>(a[i]));
        const unsigned char y = foldCase(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int ListBoxCapacity()
{
    return listCapacity;
}

void SetListBoxCapacity(int lines)
{
    listCapacity = lines > 0 ? lines : INT_MAX;
}

// An implicit treap: a randomised balanced tree whose nodes are ordered by
// position and know their subtree's size.
struct TListBoxStrings::Node {
    AnsiString text;
    // Random, and not below that of the children; this keeps the expected depth logarithmic in
    // whatever order lines arrive.
    unsigned priority;
    int size = 1;
    Node *left = nullptr;
    Node *right = nullptr;
};

struct TListBoxStrings::Tree {
    Node *root = nullptr;
    std::minstd_rand random{0x5EED};

    ~Tree() { Clear(); }

    static int Size(const Node *n) { return n ? n->size : 0; }
    // Gives the right size once both children's sizes are right, so Split and Merge call it after
    // their recursion, from the bottom up.
    static void Update(Node *n) { n->size = 1 + Size(n->left) + Size(n->right); }

    // The first k nodes of t go to l, the rest to r.
    static void Split(Node *t, int k, Node *&l, Node *&r)
    {
        if (!t) {
            l = r = nullptr;
            return;
        }
        // If the left subtree holds k nodes or more, the cut lies in it and t goes right.
        // Otherwise t and its left subtree go left and the rest is sought on the right: k = 5 with
        // 3 on the left asks the right for 5 - 3 - 1 = 1. t is passed by value, so the links it
        // came from may serve as outputs.
        if (Size(t->left) >= k) {
            Split(t->left, k, l, t->left);
            Update(t);
            r = t;
        } else {
            Split(t->right, k - Size(t->left) - 1, t->right, r);
            Update(t);
            l = t;
        }
    }

    // Joins two trees where the nodes of a come before those of b. The higher priority becomes the
    // root, and the other tree is merged into the side facing it, which keeps the order.
    static Node *Merge(Node *a, Node *b)
    {
        if (!a)
            return b;
        if (!b)
            return a;
        if (a->priority > b->priority) {
            a->right = Merge(a->right, b);
            Update(a);
            return a;
        }
        b->left = Merge(a, b->left);
        Update(b);
        return b;
    }

    int Count() const { return Size(root); }

    void Insert(int index, Node *node)
    {
        Node *l = nullptr, *r = nullptr;
        Split(root, index, l, r);
        root = Merge(Merge(l, node), r);
    }

    void Erase(int index)
    {
        Node *l = nullptr, *mid = nullptr, *r = nullptr;
        Split(root, index, l, r);
        Split(r, 1, mid, r);
        delete mid;
        root = Merge(l, r);
    }

    // The caller keeps index between 0 and Count() - 1, as Get does, so the walk ends at a node.
    // With 3 nodes on the left, index 5 skips 4 and goes on as index 1 on the right.
    const AnsiString &At(int index) const
    {
        const Node *n = root;
        for (;;) {
            const int left = Size(n->left);
            if (index < left) {
                n = n->left;
            } else if (index == left) {
                return n->text;
            } else {
                index -= left + 1;
                n = n->right;
            }
        }
    }

    // The number of lines that do not sort after s: its place behind its equals.
    int SortedPlace(const AnsiString &s) const
    {
        // Relies on the lines being in order. In a, b, b, c a new "B" gets place 3, after both
        // equals, so equal lines keep the order they were added in.
        int place = 0;
        for (const Node *n = root; n;) {
            if (CompareListBoxText(s, n->text) < 0) {
                n = n->left;
            } else {
                place += Size(n->left) + 1;
                n = n->right;
            }
        }
        return place;
    }

    void Clear()
    {
        std::vector<Node *> pending;
        if (root)
            pending.push_back(root);
        while (!pending.empty()) {
            Node *n = pending.back();
            pending.pop_back();
            if (n->left)
                pending.push_back(n->left);
            if (n->right)
                pending.push_back(n->right);
            delete n;
        }
        root = nullptr;
    }
};

// The view of a list box's lines.
class ListBoxModel : public QAbstractListModel {
public:
    ListBoxModel(TListBox *box, TListBoxStrings *lines)
        : QAbstractListModel(box), box_(box), lines_(lines)
    {
    }

    int rowCount(const QModelIndex &parent) const override
    {
        return parent.isValid() || frozen_ ? 0 : lines_->Count();
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || frozen_ || index.row() >= lines_->Count())
            return QVariant();
        if (role == Qt::DisplayRole)
            return AnsiToQString(lines_->Get(index.row()));
        if (role == Qt::SizeHintRole)
            return QSize(box_->viewport()->width(), box_->ItemHeight());
        return QVariant();
    }

    void BeginInsert(int row) { if (!frozen_) beginInsertRows(QModelIndex(), row, row); }
    void EndInsert() { if (!frozen_) endInsertRows(); }
    void BeginRemove(int row) { if (!frozen_) beginRemoveRows(QModelIndex(), row, row); }
    void EndRemove() { if (!frozen_) endRemoveRows(); }
    void BeginClear() { if (!frozen_) beginResetModel(); }
    void EndClear() { if (!frozen_) endResetModel(); }

    // While frozen the view sees no lines and is told nothing line by line.
    void SetFrozen(bool frozen)
    {
        if (frozen == frozen_)
            return;
        // The reset encloses the change of frozen_, so the view asks for the row count anew: 0
        // when freezing, the real count when thawing.
        beginResetModel();
        frozen_ = frozen;
        endResetModel();
    }
    bool Frozen() const { return frozen_; }

private:
    TListBox *box_;
    TListBoxStrings *lines_;
    bool frozen_ = false;
};

TListBoxStrings::TListBoxStrings(TListBox *owner)
    : owner_(owner)
    , tree_(std::make_unique<Tree>())
{
}

TListBoxStrings::~TListBoxStrings() = default;

int TListBoxStrings::Count() const
{
    return tree_->Count();
}

AnsiString TListBoxStrings::Get(int index) const
{
    if (index < 0 || index >= Count())
        throw EStringListError("Indice de liste hors limites (" + std::to_string(index) + ")");
    return tree_->At(index);
}

int TListBoxStrings::Add(const AnsiString &s)
{
    return InsertAt(owner_->Sorted() ? tree_->SortedPlace(s) : Count(), s);
}

void TListBoxStrings::Insert(int index, const AnsiString &s)
{
    // In a sorted box the text decides the place, so the index given is ignored.
    if (owner_->Sorted()) {
        Add(s);
        return;
    }
    if (index < 0 || index > Count())
        throw EStringListError("Indice de liste hors limites (" + std::to_string(index) + ")");
    InsertAt(index, s);
}

int TListBoxStrings::InsertAt(int index, const AnsiString &s)
{
    // What can fail comes first: capacity and memory are dealt with before the model or the tree
    // is touched, so these exceptions leave list and view as they were.
    if (Count() >= ListBoxCapacity())
        throw EOutOfResources("Impossible d'insérer une ligne");
    Node *node = nullptr;
    try {
        node = new Node{s, static_cast<unsigned>(tree_->random()), 1, nullptr, nullptr};
    } catch (const std::bad_alloc &) {
        throw EOutOfResources("Impossible d'insérer une ligne");
    }
    // The model must announce the row before the tree changes and confirm it afterwards; the box
    // adjusts its selected index last.
    owner_->model_->BeginInsert(index);
    tree_->Insert(index, node);
    owner_->model_->EndInsert();
    owner_->LinesInserted(index);
    return index;
}

void TListBoxStrings::Delete(int index)
{
    if (index < 0 || index >= Count())
        throw EStringListError("Indice de liste hors limites (" + std::to_string(index) + ")");
    owner_->model_->BeginRemove(index);
    tree_->Erase(index);
    owner_->model_->EndRemove();
    owner_->LinesRemoved(index);
}

void TListBoxStrings::Clear()
{
    owner_->model_->BeginClear();
    tree_->Clear();
    owner_->model_->EndClear();
    owner_->LinesReset();
}

void TListBoxStrings::SetUpdateState(bool updating)
{
    owner_->UpdatingChanged(updating);
}

// ---------------------------------------------------------------- TListBox

TListBox::TListBox(QWidget *parent)
    : QListView(parent)
    , items_(std::make_unique<TListBoxStrings>(this))
{
    model_ = new ListBoxModel(this, items_.get());
    setModel(model_);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    setSpacing(0);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // A sunken border two pixels wide, as the system's list control has.
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(2);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] {
                // With adjusting_ set, the box is itself bringing the view in line with
                // itemIndex_, so the change must not be read back.
                if (adjusting_)
                    return;
                const QModelIndexList rows = selectionModel()->selectedRows();
                itemIndex_ = rows.isEmpty() ? -1 : rows.first().row();
            });
}

TListBox::~TListBox()
{
    // The model goes first, while the lines it shows still exist.
    setModel(nullptr);
    delete model_;
    model_ = nullptr;
}

void TListBox::SetSorted(bool sorted)
{
    if (sorted == sorted_)
        return;
    sorted_ = sorted;
    if (!sorted_ || items_->Count() < 2)
        return;
    // Put what is there in order, as the control does when re-created sorted.
    std::vector<AnsiString> lines;
    // The lines are copied out because they must be added again one by one through SortedPlace.
    // Clear resets the selected index, so nothing is selected afterwards.
    lines.reserve(static_cast<size_t>(items_->Count()));
    for (int i = 0; i < items_->Count(); ++i)
        lines.push_back(items_->Get(i));
    items_->BeginUpdate();
    items_->Clear();
    for (const AnsiString &line : lines)
        items_->Add(line);
    items_->EndUpdate();
}

void TListBox::SetIntegralHeight(bool on)
{
    integralHeight_ = on;
    ApplyIntegralHeight();
}

void TListBox::SetItemHeight(int height)
{
    // 1 is the lowest height, as VisibleLines and ApplyIntegralHeight divide by it.
    itemHeight_ = std::max(1, height);
    if (!model_->Frozen())
        doItemsLayout();
    ApplyIntegralHeight();
}

void TListBox::ChangeScale(int numerator, int denominator)
{
    SetItemHeight(MulDiv(itemHeight_, numerator, denominator));
}

int TListBox::VisibleLines() const
{
    return (height() - 2 * frameWidth()) / itemHeight_;
}

void TListBox::ApplyIntegralHeight()
{
    if (!integralHeight_ || resizing_)
        return;
    const int frame = 2 * frameWidth();
    // Rounds down to whole lines, but not below one: 100 high with a frame of 4 and items of 13
    // holds 96 / 13 = 7 lines, so the box becomes 7 * 13 + 4 = 95.
    const int lines = std::max(1, (height() - frame) / itemHeight_);
    const int wanted = lines * itemHeight_ + frame;
    if (wanted != height()) {
        // resize leads back here through resizeEvent; the flag ends that round.
        resizing_ = true;
        resize(width(), wanted);
        resizing_ = false;
    }
}

void TListBox::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    ApplyIntegralHeight();
}

void TListBox::verticalScrollbarValueChanged(int)
{
    // The view would ask the window system where the pointer is, to track the
    // line under it, on every scroll: a round trip for each line the program
    // selects. The control has no hovered line and nothing to fetch.
}

void TListBox::scrollContentsBy(int, int)
{
    // The lines are drawn afresh at the next paint rather than moved on the
    // window system's side at once: selecting line after line, only the last
    // position of a frame reaches the screen.
    viewport()->update();
}

void TListBox::SetItemIndex(int index)
{
    if (index < -1 || index >= items_->Count())
        index = -1;
    if (index == itemIndex_)
        return;
    itemIndex_ = index;
    ShowSelection();
}

void TListBox::ShowSelection()
{
    // The index is kept while frozen; UpdatingChanged calls this again when the lines are back.
    if (model_->Frozen())
        return;
    adjusting_ = true;
    if (itemIndex_ < 0) {
        selectionModel()->clearSelection();
    } else if (isVisible() && !QAccessible::isActive()) {
        // Told of the change, the view works out the place of every line that
        // it repaints or scrolls to, several times over: for a program that
        // selects line after line that is most of its time. The lines are drawn
        // afresh at the next paint instead.
        {
            // Blocking the signals means the view neither repaints nor scrolls by itself, so the
            // two calls after the block do both.
            const QSignalBlocker quiet(selectionModel());
            selectionModel()->setCurrentIndex(model_->index(itemIndex_, 0), QItemSelectionModel::ClearAndSelect);
        }
        viewport()->update();
        ScrollIntoView(itemIndex_);
    } else {
        const QModelIndex index = model_->index(itemIndex_, 0);
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        scrollTo(index);
    }
    adjusting_ = false;
}

void TListBox::ScrollIntoView(int row)
{
    // Scrolling by whole lines, the scroll bar counts lines: its value is the
    // top line, its page the lines in view.
    executeDelayedItemsLayout();
    QScrollBar *bar = verticalScrollBar();
    const int lines = std::max(1, bar->pageStep());
    if (row < bar->value())
        bar->setValue(row);
    else if (row >= bar->value() + lines)
        bar->setValue(row - lines + 1);
}

void TListBox::LinesInserted(int index)
{
    if (itemIndex_ >= index)
        ++itemIndex_;
}

void TListBox::LinesRemoved(int index)
{
    if (itemIndex_ == index)
        itemIndex_ = -1;
    else if (itemIndex_ > index)
        --itemIndex_;
}

void TListBox::LinesReset()
{
    itemIndex_ = -1;
}

void TListBox::UpdatingChanged(bool updating)
{
    // The bracket keeps the list from redrawing and from being told of every
    // line; at its end the view takes the lines in one go.
    updating_ = updating;
    adjusting_ = true;
    if (updating) {
        setUpdatesEnabled(false);
        model_->SetFrozen(true);
    } else {
        model_->SetFrozen(false);
    }
    adjusting_ = false;
    // The reset has emptied the view's selection, so it is set again from itemIndex_ before
    // painting is allowed, and no half-finished state gets drawn.
    if (!updating) {
        ShowSelection();
        setUpdatesEnabled(true);
    }
}
