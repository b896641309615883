/*
 * Lets the user choose a key by picking a row of a list dataset, and shows that row's text. The
 * box holds keyValue_; RowOfKey finds its list row and UpdateText keeps the text in text_. Picks
 * from the drop-down or the arrow keys go through PickRow and SetKeyValue, which writes the bound
 * field or, without one, the box. Either way ChangeValue is the one place that takes over a new
 * key. The list can begin with a special row, so list rows and dataset rows may differ by one, and
 * the row methods translate between them.
 */
#include "platform/controls/TDBLookupComboboxX.h"

#include "platform/controls/TDBLookupComboboxXAccessible.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QSizeGrip>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/db/KeyValue.h"
#include "platform/ui/PopupPlace.h"

namespace {
constexpr int CellMargin = 4;  // pixels left and right of a list cell's text
}

// The rows of the drop-down list, read from the list dataset as they are shown.
class TLookupListModelX : public QAbstractTableModel {
  public:
    explicit TLookupListModelX(TDBLookupComboboxX* combo) : QAbstractTableModel(combo), c(combo) {}
    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : c->ListRowCount();
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override {
        // An empty field list still counts as one column, because the special row needs a place
        // for its text.
        return parent.isValid() ? 0 : std::max<int>(1, c->ListFieldNames().size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid())
            return {};
        if (role == Qt::DisplayRole)
            return c->ListRowText(index.row(), index.column());
        if (role == Qt::FontRole && c->IsSpecRow(index.row()))
            return c->DropDownSpecRow.Font.ToQFont();
        if (role == Qt::ForegroundRole && c->IsSpecRow(index.row()) &&
            c->DropDownSpecRow.Font.Color() != clWindowText)
            return ColorToQColor(c->DropDownSpecRow.Font.Color());
        return {};
    }
    // The model keeps no rows of its own, so a full reset is enough to make the view ask the combo
    // for everything again.
    void Reset() {
        beginResetModel();
        endResetModel();
    }

  private:
    TDBLookupComboboxX* c;
};

// ---------------------------------------------------------------- drop-down

TLookupDropDownX::TLookupDropDownX(TDBLookupComboboxX* combo)
    : QFrame(combo, Qt::Popup), combo_(combo) {
    setObjectName("DropDownList");
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    view_ = new QTreeView(this);
    view_->setRootIsDecorated(false);
    view_->setUniformRowHeights(true);
    view_->setItemsExpandable(false);
    view_->setAllColumnsShowFocus(true);
    view_->setFrameStyle(QFrame::NoFrame);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setTextElideMode(Qt::ElideRight);
    view_->header()->hide();
    // Without tracking, Qt reports mouse moves only while a button is down, and the highlight
    // could not follow the pointer.
    view_->setMouseTracking(true);
    view_->setMinimumSize(16, 1);  // the list's height is the rows it shows, however few
    // Keys arrive at the view but mouse moves at its viewport, so the filter has to watch both
    // objects.
    view_->installEventFilter(this);
    view_->viewport()->installEventFilter(this);
    layout->addWidget(view_);
    auto* strip = new QHBoxLayout;
    strip->setContentsMargins(0, 0, 0, 0);
    strip->addStretch();
    grip_ = new QSizeGrip(this);
    strip->addWidget(grip_);
    layout->addLayout(strip);
    connect(view_, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        // CloseUp takes the pick from the current row, so the clicked row must be made current
        // first.
        SetCurrentRow(index.row());
        combo_->CloseUp(true);
    });
}

int TLookupDropDownX::CurrentRow() const {
    const QModelIndex index = view_->currentIndex();
    return index.isValid() ? index.row() : -1;
}

// Rows out of range are ignored. DropDown relies on this when it asks for row 0 of an empty list:
// CurrentRow then stays -1 and PickRow turns that down.
void TLookupDropDownX::SetCurrentRow(int row) {
    if (!view_->model() || row < 0 || row >= view_->model()->rowCount())
        return;
    const QModelIndex index = view_->model()->index(row, 0);
    view_->setCurrentIndex(index);
    view_->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

// Returning true keeps a closing key from the view's own handling. Enter, F4 and Alt+Up accept the
// current row, while Esc closes and leaves the value as it was.
bool TLookupDropDownX::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                combo_->CloseUp(true);
                return true;
            case Qt::Key_Escape:
                combo_->CloseUp(false);
                return true;
            case Qt::Key_F4:
                combo_->CloseUp(true);
                return true;
            case Qt::Key_Up:
                if (key->modifiers() & Qt::AltModifier) {
                    combo_->CloseUp(true);
                    return true;
                }
                break;
            default:
                break;
        }
    }
    if (watched == view_->viewport() && event->type() == QEvent::MouseMove) {
        // The highlight follows the mouse, as in a combo box list.
        const QModelIndex index =
            view_->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        if (index.isValid() && index.row() != CurrentRow())
            view_->setCurrentIndex(view_->model()->index(index.row(), 0));
    }
    return QFrame::eventFilter(watched, event);
}

// A pop-up is also hidden by a click outside it, without CloseUp. The box paints its highlight and
// pressed look by ListVisible, so the repaint is asked for here, where both ways meet.
void TLookupDropDownX::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    combo_->update();
}

// ---------------------------------------------------------------- combo box

TDBLookupComboboxX::TDBLookupComboboxX(QWidget* parent) : QWidget(parent) {
    InstallLookupComboAccessibility();
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    DropDownSpecRow.Font = TFont("MS Sans Serif", -11, fsBold);
    // The two links feed different halves: any change in the list dataset looks the text up again
    // for the same key, while a change in the data dataset may bring a new key.
    listLink_.OnActiveChanged = [this] { ListChanged(); };
    listLink_.OnDataSetChanged = [this] { ListChanged(); };
    listLink_.OnRecordChanged = [this](TField*) { ListChanged(); };
    dataLink_.OnActiveChanged = [this] { FieldChanged(); };
    dataLink_.OnDataSetChanged = [this] { FieldChanged(); };
    dataLink_.OnDataSetScrolled = [this](int) { FieldChanged(); };
    dataLink_.OnRecordChanged = [this](TField*) { FieldChanged(); };
}

TDBLookupComboboxX::~TDBLookupComboboxX() = default;

TDataSet* TDBLookupComboboxX::ListDataSet() const {
    return listLink_.Active() ? listLink_.DataSet() : nullptr;
}

void TDBLookupComboboxX::SetListSource(TDataSource* source) {
    listLink_.SetDataSource(source);
    ListChanged();
}

void TDBLookupComboboxX::SetDataSource(TDataSource* source) {
    dataLink_.SetDataSource(source);
    FieldChanged();
}

void TDBLookupComboboxX::SetDataField(const QString& name) {
    dataField_ = name;
    FieldChanged();
}

TField* TDBLookupComboboxX::Field() const {
    if (dataField_.isEmpty() || !dataLink_.Active())
        return nullptr;
    return dataLink_.DataSet()->FindField(dataField_);
}

// Without a field name or a data source the box is free-standing, and returning here keeps its
// value from being wiped. With both set but no field to be found, for instance while the dataset
// is closed, the value becomes null.
void TDBLookupComboboxX::FieldChanged() {
    if (dataField_.isEmpty() || !dataLink_.DataSource())
        return;
    TField* field = Field();
    ChangeValue(field ? field->AsVariant() : QVariant());
}

void TDBLookupComboboxX::SetKeyField(const QString& name) {
    keyField_ = name;
    ListChanged();
}

void TDBLookupComboboxX::SetListField(const QString& names) {
    listField_ = names;
    ListChanged();
}

// Names are separated by semicolons and trimmed: "City; Name" gives City and Name. With no list
// field set, the key field is shown instead.
QStringList TDBLookupComboboxX::ListFieldNames() const {
    QStringList names;
    for (const QString& n : listField_.split(';', Qt::SkipEmptyParts))
        names << n.trimmed();
    if (names.isEmpty() && !keyField_.isEmpty())
        names << keyField_;
    return names;
}

// The key value stays even when its row has left the list; just the text goes empty, and it
// returns if a later change brings the row back.
void TDBLookupComboboxX::ListChanged() {
    if (model_)
        model_->Reset();
    UpdateText();
    update();
}

int TDBLookupComboboxX::ListRowCount() const {
    const int special = DropDownSpecRow.Visible ? 1 : 0;
    TDataSet* ds = ListDataSet();
    // The special row does not depend on the dataset, so with no active list the count is still 1
    // while that row is visible.
    return special + (ds ? ds->RecordCount() : 0);
}

QString TDBLookupComboboxX::ListRowText(int row, int listColumn) const {
    if (IsSpecRow(row)) {
        const QStringList cells = DropDownSpecRow.CellsText.split(';');
        // The special row may have fewer texts than there are columns; the remaining cells are
        // empty.
        return listColumn < cells.size() ? cells[listColumn] : QString();
    }
    TDataSet* ds = ListDataSet();
    const QStringList names = ListFieldNames();
    if (!ds || listColumn < 0 || listColumn >= names.size())
        return {};
    // With the special row visible, list row 3 is dataset row 2; without it the numbers are the
    // same.
    const int dsRow = row - (DropDownSpecRow.Visible ? 1 : 0);
    if (dsRow < 0 || dsRow >= ds->RecordCount())
        return {};
    TField* field = ds->FindField(names[listColumn]);
    if (!field)
        return {};
    // The checks for row and field are done before this, so the scope is opened only for a row
    // that exists. The field is read while the scope stands, which makes the text that of dsRow.
    TDataSet::TRowScope scope(ds, dsRow);
    return field->DisplayText();
}

QVariant TDBLookupComboboxX::ListRowKey(int row) const {
    if (IsSpecRow(row))
        return DropDownSpecRow.Value;
    TDataSet* ds = ListDataSet();
    if (!ds)
        return {};
    const int dsRow = row - (DropDownSpecRow.Visible ? 1 : 0);
    TField* key = ds->FindField(keyField_);
    if (!key || dsRow < 0 || dsRow >= ds->RecordCount())
        return {};
    TDataSet::TRowScope scope(ds, dsRow);
    return key->AsVariant();
}

// The inverse of ListRowKey: a match in dataset row 4 gives list row 5 when the special row is
// visible. The rows are searched from the top, so the first of several equal keys wins and a
// missing key costs a pass over the whole list.
int TDBLookupComboboxX::RowOfKey(const QVariant& key) const {
    // This comes before the null check so that the special row can stand for null, and it wins
    // over a dataset row with the same key.
    if (DropDownSpecRow.Visible && SameKeyValue(key, DropDownSpecRow.Value))
        return 0;
    TDataSet* ds = ListDataSet();
    TField* keyField = ds ? ds->FindField(keyField_) : nullptr;
    if (!keyField || !key.isValid() || key.isNull())
        return -1;
    const int offset = DropDownSpecRow.Visible ? 1 : 0;
    const int count = ds->RecordCount();
    for (int r = 0; r < count; ++r) {
        TDataSet::TRowScope scope(ds, r);
        if (SameKeyValue(keyField->AsVariant(), key))
            return r + offset;
    }
    return -1;
}

QString TDBLookupComboboxX::Text() const {
    // The special row's text follows its settings at once; a list row's
    // text is looked up when the value or the list changes.
    if (DropDownSpecRow.Visible && SameKeyValue(keyValue_, DropDownSpecRow.Value))
        return ListRowText(0, 0);
    return text_;
}

void TDBLookupComboboxX::UpdateText() {
    const int row = RowOfKey(keyValue_);
    text_ = row >= 0 ? ListRowText(row, 0) : QString();
    NotifyLookupComboValue(this);
}

// With a field, the value is written there and read back through FieldChanged, so the box shows
// what the field took. When Field() is null, even with a field name set, the box simply keeps the
// value itself.
void TDBLookupComboboxX::SetKeyValue(const QVariant& value) {
    if (TField* field = Field()) {
        // The field's notification brings the value back to the box.
        TDataSet* ds = field->DataSet();
        // A dataset already in edit or insert is left in that state, so a new record stays an
        // insert.
        if (ds->State() != dsEdit && ds->State() != dsInsert)
            ds->Edit();
        if (value.isValid() && !value.isNull())
            field->SetAsVariant(value);
        else
            field->Clear();
        // The field's own notification may have run already; ChangeValue ignores an equal key, so
        // this second call does not report the change twice.
        FieldChanged();
        return;
    }
    ChangeValue(value);
}

void TDBLookupComboboxX::ChangeValue(const QVariant& value) {
    // A null variant and an invalid one both become the invalid one, so keyValue_ has a single
    // form for no value.
    const QVariant v = (value.isValid() && !value.isNull()) ? value : QVariant();
    if (SameKeyValue(v, keyValue_))
        return;
    // The order matters: UpdateText looks up the row of keyValue_, and the callback comes last so
    // that its handler finds the new key and text in place.
    keyValue_ = v;
    UpdateText();
    update();
    if (OnKeyValueChanged)
        OnKeyValueChanged(this);
}

// Takes a list row, special row included. A row of -1, which CurrentRow gives when nothing is
// current, changes nothing.
void TDBLookupComboboxX::PickRow(int row) {
    if (row < 0 || row >= ListRowCount())
        return;
    SetKeyValue(ListRowKey(row));
}

// Two columns whose widest texts are 50 and 80 pixels give 58 + 88, and 150 with the frame; a
// scroll bar is added when there are more rows than DropDownRows. Every cell of the list is read
// for this, so the cost grows with the dataset.
int TDBLookupComboboxX::ContentWidth() const {
    const QFontMetrics normal(font());
    const QFontMetrics special(DropDownSpecRow.Font.ToQFont());
    const int columns = std::max<int>(1, ListFieldNames().size());
    const int rows = ListRowCount();
    int total = 0;
    for (int c = 0; c < columns; ++c) {
        int widest = 0;
        for (int r = 0; r < rows; ++r) {
            // The special row has its own font, so its texts must be measured with that font or
            // they could be cut off.
            const QFontMetrics& fm = IsSpecRow(r) ? special : normal;
            widest = std::max(widest, fm.horizontalAdvance(ListRowText(r, c)));
        }
        total += widest + 2 * CellMargin;
    }
    if (rows > DropDownRows)
        total += style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    return total + 2 * 2;  // the list's frame and margin
}

bool TDBLookupComboboxX::ListVisible() const {
    return dropDown_ && dropDown_->isVisible();
}

void TDBLookupComboboxX::DropDown() {
    if (ListVisible())
        return;
    // The pop-up and its model are made at the first opening and used again afterwards, which is
    // why ListChanged must allow for a null model_.
    if (!dropDown_) {
        dropDown_ = new TLookupDropDownX(this);
        model_ = new TLookupListModelX(this);
        dropDown_->View()->setModel(model_);
    }
    model_->Reset();
    dropDown_->setFont(font());
    dropDown_->Grip()->setVisible(DropDownSizable);
    QTreeView* view = dropDown_->View();
    const QStringList names = ListFieldNames();

    const int rows = ListRowCount();
    // A negative DropDownWidth fits the content but stays at least as wide as the box, 0 takes the
    // box's width, and a positive number is the width in pixels.
    int width = DropDownWidth < 0    ? std::max(ContentWidth(), this->width())
                : DropDownWidth == 0 ? this->width()
                                     : DropDownWidth;
    // Column widths: each as wide as its widest entry; the last takes the rest.
    const QFontMetrics normal(font());
    const QFontMetrics special(DropDownSpecRow.Font.ToQFont());
    // The loop stops before the last column, which the header stretches over the remaining width.
    for (int c = 0; c + 1 < std::max<int>(1, names.size()); ++c) {
        int widest = 0;
        for (int r = 0; r < rows; ++r)
            widest = std::max(
                widest, (IsSpecRow(r) ? special : normal).horizontalAdvance(ListRowText(r, c)));
        view->setColumnWidth(c, widest + 2 * CellMargin);
    }
    view->header()->setStretchLastSection(true);

    // Measure the rows as the view lays them out, with its final font and style.
    dropDown_->ensurePolished();
    view->ensurePolished();
    view->doItemsLayout();
    // Rows are uniform: the view gives every row the first row's height.
    const int rowHeight = rows > 0 ? std::max(view->sizeHintForRow(0), 1) : normal.height() + 2;
    // An empty list still gets the height of one row. The upper bound is raised to 1 because
    // std::clamp needs its bounds in order. With 30 rows, DropDownRows at 7 and rows of 16 pixels,
    // the height is 7 * 16 + 4 = 116.
    const int shown = std::clamp(rows, 1, std::max(1, DropDownRows));
    int height = shown * rowHeight + 2 * 2;
    if (DropDownSizable)
        height += dropDown_->Grip()->sizeHint().height();

    // A list taller than the room it gets is cut to it and scrolls.
    const QRect area = screen() ? screen()->availableGeometry() : QRect();
    dropDown_->setGeometry(
        PopupPlace(QRect(mapToGlobal(QPoint(0, 0)), size()), QSize(width, height), area, true));
    const int current = RowOfKey(keyValue_);
    dropDown_->show();
    view->doItemsLayout();  // scroll bars for the final size
    // A key with no row in the list starts on the first row, so Enter right after opening picks
    // that row.
    dropDown_->SetCurrentRow(current >= 0 ? current : 0);
    // The closing keys are caught by the filter on the view, so the view needs the focus for them
    // to work.
    view->setFocus();
    update();
}

void TDBLookupComboboxX::CloseUp(bool accept) {
    if (!ListVisible())
        return;
    // The list is hidden before the pick, so an OnKeyValueChanged handler runs with the drop-down
    // already closed.
    const int row = dropDown_->CurrentRow();
    dropDown_->hide();
    if (accept)
        PickRow(row);
}

QSize TDBLookupComboboxX::sizeHint() const {
    const QFontMetrics fm(font());
    return {140, fm.height() + 6};
}

QSize TDBLookupComboboxX::minimumSizeHint() const {
    const QFontMetrics fm(font());
    return {20, fm.height() + 4};
}

void TDBLookupComboboxX::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    const int button = std::min(r.height(), style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    // QRect::right() is the last pixel inside the rectangle, hence the + 1: in a box 100 wide, a
    // button of 17 covers pixels 83 to 99.
    const QRect buttonRect(r.right() - button + 1, r.top(), button, r.height());
    QStyleOption opt;
    opt.initFrom(this);
    if (Flat) {
        // Flat look: one border line and a flat button.
        p.fillRect(r, palette().color(isEnabled() ? QPalette::Base : QPalette::Window));
        p.fillRect(buttonRect, palette().color(QPalette::Button));
        p.setPen(palette().color(hasFocus() ? QPalette::Highlight : QPalette::Mid));
        // A one-pixel pen draws the right and bottom edges one pixel past the given size; without
        // the adjustment they would fall outside the widget.
        p.drawRect(r.adjusted(0, 0, -1, -1));
        p.drawLine(buttonRect.topLeft(), buttonRect.bottomLeft());
        opt.rect = buttonRect.adjusted(3, 3, -3, -3);
        style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &opt, &p, this);
    } else {
        QStyleOptionComboBox combo;
        combo.initFrom(this);
        combo.editable = false;
        combo.frame = true;
        if (ListVisible())
            combo.state |= QStyle::State_On;
        style()->drawComplexControl(QStyle::CC_ComboBox, &combo, &p, this);
    }
    const QRect textRect = r.adjusted(3, 1, -button - 2, -1);
    // The same test as in Text(), so that the special row's text and its font are chosen together.
    const bool special = DropDownSpecRow.Visible && SameKeyValue(keyValue_, DropDownSpecRow.Value);
    QFont f = special ? DropDownSpecRow.Font.ToQFont() : font();
    p.setFont(f);
    // While the list is open, the highlight belongs to its current row and the box is drawn plain.
    if (hasFocus() && !ListVisible()) {
        const QRect focus = textRect.adjusted(-1, 1, 1, -1);
        p.fillRect(focus, palette().color(QPalette::Highlight));
        p.setPen(palette().color(QPalette::HighlightedText));
    } else {
        p.setPen(
            palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    }
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(f).elidedText(Text(), Qt::ElideRight, textRect.width()));
}

void TDBLookupComboboxX::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    if (ListVisible())
        CloseUp(false);
    else
        DropDown();
}

void TDBLookupComboboxX::keyPressEvent(QKeyEvent* event) {
    const bool alt = event->modifiers() & Qt::AltModifier;
    switch (event->key()) {
        case Qt::Key_Delete:
            if (alt) {
                // Clearing takes the same way as a pick, so a bound field is put into edit and
                // cleared.
                SetKeyValue(QVariant());
                return;
            }
            break;
        case Qt::Key_F4:
            DropDown();
            return;
        case Qt::Key_Down:
        case Qt::Key_Up: {
            if (alt) {
                DropDown();
                return;
            }
            // Step through the list without opening it.
            const int row = RowOfKey(keyValue_);
            // With no row chosen, row is -1 and both arrows lead to row 0. On the last row, Down
            // gives a number equal to the row count, which the check below turns down, so the
            // choice stays at the end.
            const int next = event->key() == Qt::Key_Down ? row + 1 : std::max(0, row - 1);
            if (next < ListRowCount())
                PickRow(next);
            // The arrow counts as handled even when there was no further row, so it is not passed
            // on to the parent widget.
            return;
        }
        default:
            break;
    }
    QWidget::keyPressEvent(event);
}
