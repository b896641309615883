#include "platform/controls/TDBNavigator.h"

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QToolButton>

#include "platform/ui/Confirm.h"

namespace {

constexpr int GlyphSize = 16;

// The glyph of a button, drawn in a 16 x 16 box in the button text colour;
// the style greys it out for disabled buttons.
QPixmap Glyph(TNavigateBtn button, const QColor& color) {
    QPixmap pixmap(GlyphSize, GlyphSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    auto triangle = [&p](QPointF a, QPointF b, QPointF c) {
        const QPointF points[] = {a, b, c};
        p.drawPolygon(points, 3);
    };
    auto left = [&](qreal x) { triangle({x, 8}, {x + 5, 3}, {x + 5, 13}); };
    auto right = [&](qreal x) { triangle({x + 5, 8}, {x, 3}, {x, 13}); };
    switch (button) {
        case nbFirst:
            p.drawRect(QRectF(4, 3, 2, 10));
            left(6.5);
            break;
        case nbPrior:
            left(5.5);
            break;
        case nbNext:
            right(5.5);
            break;
        case nbLast:
            right(4.5);
            p.drawRect(QRectF(10, 3, 2, 10));
            break;
        case nbInsert:
            p.drawRect(QRectF(3, 7, 10, 2));
            p.drawRect(QRectF(7, 3, 2, 10));
            break;
        case nbDelete:
            p.drawRect(QRectF(3, 7, 10, 2));
            break;
        case nbEdit:
            triangle({8, 4}, {3, 11}, {13, 11});
            break;
        case nbPost:
        case nbCancel:
        case nbRefresh: {
            QPen pen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            if (button == nbPost) {
                const QPointF check[] = {{3.5, 8.5}, {6.5, 11.5}, {12.5, 4.5}};
                p.drawPolyline(check, 3);
            } else if (button == nbCancel) {
                p.drawLine(QPointF(4, 4), QPointF(12, 12));
                p.drawLine(QPointF(12, 4), QPointF(4, 12));
            } else {
                // A circular arrow: most of a ring, an arrow head at its open end.
                p.drawArc(QRectF(3.5, 3.5, 9, 9), 90 * 16, 270 * 16);
                p.setPen(Qt::NoPen);
                p.setBrush(color);
                triangle({8, 1}, {12, 4}, {8, 7});
            }
            break;
        }
    }
    return pixmap;
}

const char* const ButtonNames[TDBNavigator::ButtonCount] = {
    "nbFirst",  "nbPrior", "nbNext", "nbLast",   "nbInsert",
    "nbDelete", "nbEdit",  "nbPost", "nbCancel", "nbRefresh"};

const char* const ButtonHints[TDBNavigator::ButtonCount] = {
    "First record",  "Prior record", "Next record", "Last record", "Insert record",
    "Delete record", "Edit record",  "Post edit",   "Cancel edit", "Refresh data"};

}  // namespace

TDBNavigator::TDBNavigator(QWidget* parent) : QWidget(parent) {
    // Clicking a button must not take the focus from the grid or edit whose
    // record it posts or cancels (leaving a grid may cancel its new record).
    setFocusPolicy(Qt::NoFocus);
    const QColor glyphColor = palette().color(QPalette::ButtonText);
    for (int i = 0; i < ButtonCount; ++i) {
        const auto kind = static_cast<TNavigateBtn>(i);
        auto* b = new QToolButton(this);
        b->setObjectName(ButtonNames[i]);
        b->setToolTip(ButtonHints[i]);
        b->setAccessibleName(ButtonHints[i]);
        b->setIcon(QIcon(Glyph(kind, glyphColor)));
        b->setIconSize(QSize(GlyphSize, GlyphSize));
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRaise(flat_);
        connect(b, &QToolButton::clicked, this, [this, kind] { BtnClick(kind); });
        buttons_[i] = b;
    }
    dataLink_.OnActiveChanged = [this] { EnableButtons(); };
    dataLink_.OnDataSetChanged = [this] { EnableButtons(); };
    dataLink_.OnEditingChanged = [this] { EnableButtons(); };
    dataLink_.OnDataSetScrolled = [this](int) { EnableButtons(); };
    resize(sizeHint());
    EnableButtons();
}

TDBNavigator::~TDBNavigator() {
    // The link must not call back into a half-destroyed navigator.
    dataLink_.OnActiveChanged = nullptr;
    dataLink_.SetDataSource(nullptr);
}

void TDBNavigator::SetDataSource(TDataSource* source) {
    dataLink_.SetDataSource(source);  // calls back: ActiveChanged
    EnableButtons();
}

void TDBNavigator::SetFlat(bool flat) {
    flat_ = flat;
    for (QToolButton* b : buttons_)
        b->setAutoRaise(flat);
}

void TDBNavigator::EnableButtons() {
    TDataSet* ds = dataLink_.DataSet();
    const bool active = dataLink_.Active();
    const bool editing = active && dataLink_.Editing();
    const bool empty = !active || ds->IsEmpty();
    const bool canModify = active && ds->CanModify();
    // On the first or last record the move buttons have nothing to do, even
    // before the dataset has tried to move past the end.
    const int row = active ? ds->CurrentRow() : -1;
    const bool atFirst = empty || ds->Bof() || row <= 0;
    // Rows still being read lie past the last one in.
    const bool atLast = empty || ds->Eof() || (!ds->Loading() && row >= ds->RowsReady() - 1);
    const bool enabled[ButtonCount] = {
        !atFirst,                         // first
        !atFirst,                         // prior
        !atLast,                          // next
        !atLast,                          // last
        canModify,                        // insert
        canModify && !empty,              // delete
        canModify && !empty && !editing,  // edit
        editing,                          // post
        editing,                          // cancel
        active,                           // refresh
    };
    for (int i = 0; i < ButtonCount; ++i)
        buttons_[i]->setEnabled(enabled[i]);
}

void TDBNavigator::BtnClick(TNavigateBtn button) {
    if (!dataLink_.Active())
        return;
    TDataSet* ds = dataLink_.DataSet();
    switch (button) {
        case nbFirst:
            ds->First();
            break;
        case nbPrior:
            ds->Prior();
            break;
        case nbNext:
            ds->Next();
            break;
        case nbLast:
            ds->Last();
            break;
        case nbInsert:
            ds->Insert();
            break;
        case nbDelete:
            if (!ConfirmDelete || ::ConfirmDelete(this, dqDeleteRecord))
                ds->Delete();
            break;
        case nbEdit:
            ds->Edit();
            break;
        case nbPost:
            ds->Post();
            break;
        case nbCancel:
            ds->Cancel();
            break;
        case nbRefresh:
            ds->Refresh();
            break;
    }
}

QSize TDBNavigator::sizeHint() const {
    return QSize(23 * ButtonCount, 25);
}

void TDBNavigator::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayoutButtons();
}

void TDBNavigator::LayoutButtons() {
    // Equal widths; the pixels left over go one each to the first buttons.
    const int w = width() / ButtonCount;
    int extra = width() - w * ButtonCount;
    int x = 0;
    for (QToolButton* b : buttons_) {
        const int bw = w + (extra > 0 ? 1 : 0);
        if (extra > 0)
            --extra;
        b->setGeometry(x, 0, bw, height());
        x += bw;
    }
}
