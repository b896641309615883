// Hiding and showing the orders grid's columns. Hidden columns stay at the
// end of the column collection in the order in which they come back, which
// is the order of the items of pmNoVisibleCols (most recently hidden first).
#include <QAction>
#include <QMenu>
#include <QToolButton>

#include "ui/Unit1.h"

namespace {

int VisibleCount(TDBGridX* grid) {
    return static_cast<int>(grid->VisibleColumns().size());
}

TColumnX* ItemColumn(const QAction* item) {
    return static_cast<TColumnX*>(item->data().value<void*>());
}

}  // namespace

QString TForm1::HiddenColumnCaption(const QString& titleCaption) {
    // Keep the text after the second "|" from the end: the last two levels.
    const int last = titleCaption.lastIndexOf('|');
    const int second = last > 0 ? titleCaption.lastIndexOf('|', last - 1) : -1;
    QString caption = second >= 0 ? titleCaption.mid(second + 1) : titleCaption;
    caption.replace('|', '\t');  // the level after the tab shows right-aligned
    return caption;
}

void TForm1::ToolButton2Click(QObject* /*Sender*/) {
    const TColumnsXList visible = DBGridX1->VisibleColumns();
    if (visible.empty())
        return;
    TColumnX* column = visible.back();
    auto* item = new QAction(HiddenColumnCaption(column->Title.Caption()), pmNoVisibleCols);
    item->setData(QVariant::fromValue(static_cast<void*>(column)));
    connect(item, &QAction::triggered, this, [this, item] { HiddenColumnItemClick(item); });
    const QList<QAction*> items = pmNoVisibleCols->actions();
    pmNoVisibleCols->insertAction(items.isEmpty() ? nullptr : items.first(), item);
    column->SetVisible(false);
    if (VisibleCount(DBGridX1) == 0)
        ToolButton2->setEnabled(false);
    ToolButton1->setEnabled(true);
}

void TForm1::ToolButton1Click(QObject* /*Sender*/) {
    const QList<QAction*> items = pmNoVisibleCols->actions();
    if (items.isEmpty())
        return;
    QAction* top = items.first();
    pmNoVisibleCols->removeAction(top);
    delete top;
    const int visible = VisibleCount(DBGridX1);
    if (visible < DBGridX1->Columns().Count())
        DBGridX1->Columns()[visible]->SetVisible(true);
    if (VisibleCount(DBGridX1) == DBGridX1->Columns().Count())
        ToolButton1->setEnabled(false);
    ToolButton2->setEnabled(true);
}

void TForm1::HiddenColumnItemClick(QObject* Sender) {
    auto* item = qobject_cast<QAction*>(Sender);
    if (!item)
        return;
    TColumnX* column = ItemColumn(item);
    if (DBGridX1->Columns().IndexOf(column) >= 0) {
        // Just after the visible columns, ahead of the other hidden ones.
        column->SetIndex(VisibleCount(DBGridX1));
        column->SetVisible(true);
    }
    pmNoVisibleCols->removeAction(item);
    item->deleteLater();  // the menu may still be delivering its click
    if (VisibleCount(DBGridX1) == DBGridX1->Columns().Count())
        ToolButton1->setEnabled(false);
    ToolButton2->setEnabled(true);
}
