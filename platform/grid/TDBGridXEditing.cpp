// The grid's side of in-place editing: when a column can be edited, showing,
// placing and hiding the editor, writing its text back, the edit button,
// choices from a drop-down list and check boxes.
#include "platform/grid/TDropDownX.h"
#include "platform/grid/TInplaceEditX.h"

#include <QScopedValueRollback>
#include <QVariant>
#include <algorithm>

#include "platform/db/DisplayFormat.h"
#include "platform/grid/TDBGridX_p.h"

bool TCustomDBGridX::Impl::CanEditColumn(const TColumnX* column) const {
    return (q->options_ & dgEditing) && q->ColumnAcceptsEdits(column);
}

TColumnButtonStyleX TCustomDBGridX::Impl::EffectiveButtonStyle(const TColumnX* column) const {
    if (!column)
        return cbsNone;
    if (column->ButtonStyle != cbsAuto)
        return column->ButtonStyle;
    TField* field = column->Field();
    // Automatic style offers a list when there is something to choose from, a lookup or a pick
    // list. A style set on the column has already won above.
    if ((field && field->IsLookup()) || !column->PickList.isEmpty())
        return cbsDropDown;
    return cbsNone;
}

QRect TCustomDBGridX::Impl::EditButtonRect(const QRect& cell) const {
    // The button takes at most half of a narrow cell. QRect::right() is the last pixel inside,
    // hence the + 1: for a cell at 10 that is 100 wide, right() is 109 and a button of 20 covers
    // 90 to 109.
    const int w = std::min(EditButtonWidthX, cell.width() / 2);
    return QRect(cell.right() - w + 1, cell.top(), w, cell.height());
}

void TCustomDBGridX::Impl::ShowEditor(const QString* initialText) {
    TDataSet* ds = q->DataSet();
    TColumnX* column = q->SelectedColumn();
    if (!ds || !ds->Active() || !column || !CanEditColumn(column) || column->Checkboxes)
        return;
    if (column->ShowsImages() && column->PickList.isEmpty())
        return;
    if (!editor) {
        editor = new TInplaceEditX(q);
        // textEdited comes from typing, not from setText(), so code that sets the text itself has
        // to call Edit() on its own.
        QObject::connect(editor, &QLineEdit::textEdited, q, [this] {
            TDataSet* set = q->DataSet();
            if (set && set->State() == dsBrowse) {
                QScopedValueRollback guard(writingEditor, true);
                set->Edit();
            }
        });
    }
    // Must be set before PlaceEditor(), which does nothing outside editor mode.
    editorMode = true;
    editor->LoadFromField();
    PlaceEditor();
    editor->show();
    editor->setFocus(Qt::OtherFocusReason);
    if (initialText && !editor->isReadOnly()) {
        if (ds->State() == dsBrowse) {
            QScopedValueRollback guard(writingEditor, true);
            try {
                ds->Edit();
            } catch (...) {
                // If the data set refuses to edit, the editor is closed before the error goes on,
                // so none stays open over a record that cannot change.
                HideEditor();
                throw;
            }
        }
        editor->setText(*initialText);
        // setText() clears the modified flag, so it is set afterwards. Otherwise WriteEditor()
        // would skip the text.
        editor->setModified(true);
    }
    q->viewport()->update();
}

// Drops whatever was typed. A caller that wants the text kept must call WriteEditor() first.
void TCustomDBGridX::Impl::HideEditor() {
    if (dropDown)
        dropDown->close();
    if (!editor) {
        editorMode = false;
        return;
    }
    // Read before hiding, because a hidden widget loses the focus and the grid would not get it
    // back.
    const bool hadFocus = editor->hasFocus();
    editorMode = false;
    editor->hide();
    editor->setModified(false);
    if (hadFocus)
        q->setFocus(Qt::OtherFocusReason);
    q->viewport()->update();
}

void TCustomDBGridX::Impl::PlaceEditor() {
    if (!editorMode || !editor)
        return;
    EnsureLayout();
    const QRect cell = q->CellRect(q->SelectedIndex(), CurrentRow());
    // Only the widget is hidden. Editor mode stays on, so the editor returns when a later call
    // finds the cell in view.
    if (cell.isEmpty()) {
        editor->hide();
        return;
    }
    editor->setGeometry(cell);
    if (!editor->isVisible())
        editor->show();
}

void TCustomDBGridX::Impl::WriteEditor() {
    // The writingEditor flag stops a second write if Edit() or SetText() leads back here.
    if (!editorMode || !editor || !editor->isModified() || writingEditor)
        return;
    TColumnX* column = q->SelectedColumn();
    TDataSet* ds = q->DataSet();
    if (!column || !ds || !ds->Active() || !CanEditColumn(column))
        return;
    TField* field = column->Field();
    // A lookup field is not written as text. ChooseFromList() sets its key field instead.
    if (!field || field->IsLookup())
        return;
    QString text = editor->text();
    // The pick list holds what is shown and the key list what is stored. With Low, High and keys
    // 1, 2, the text High is stored as 2. Text not in the list goes in as typed.
    if (!column->KeyList.isEmpty()) {
        const int k = column->PickList.indexOf(text);
        if (k >= 0 && k < column->KeyList.size())
            text = column->KeyList[k];
    }
    QScopedValueRollback guard(writingEditor, true);
    if (ds->State() == dsBrowse)
        ds->Edit();
    field->SetText(text);  // a rejected value raises; the editor keeps the text
    editor->setModified(false);
}

void TCustomDBGridX::Impl::EditorButton(int part) {
    TColumnX* column = q->SelectedColumn();
    if (!column || !editor)
        return;
    switch (EffectiveButtonStyle(column)) {
        case cbsUpDown: {
            const QString text = editor->text().trimmed();
            // Empty text counts as 0. A negative part steps down, anything else up: 2 with an
            // increment of 0.5 becomes 1.5 or 2.5. The result stays in the editor until
            // WriteEditor() stores it.
            double value = text.isEmpty() ? 0 : StrToFloat(text);
            value += (part < 0 ? -1 : 1) * column->Increment;
            TDataSet* ds = q->DataSet();
            if (ds && ds->State() == dsBrowse) {
                QScopedValueRollback guard(writingEditor, true);
                ds->Edit();
            }
            editor->setText(FloatToStrG(value, 15));
            editor->setModified(true);
            return;
        }
        case cbsEllipsis:
            if (q->OnEditButtonClick)
                q->OnEditButtonClick(q);
            return;
        case cbsDropDown: {
            TField* field = column->Field();
            TDropDownX* list = nullptr;
            // A lookup without a data set falls back to the pick list, and with neither the click
            // goes to the handler.
            if (field && field->IsLookup() && field->LookupDataSet)
                list = new TDropDownX(q, column, field);
            else if (!column->PickList.isEmpty())
                list = new TDropDownX(q, column, column->PickList, editor->text());
            if (!list) {
                if (q->OnEditButtonClick)
                    q->OnEditButtonClick(q);
                return;
            }
            if (dropDown)
                dropDown->close();
            dropDown = list;
            const QRect cell = editor->geometry();
            list->ShowUnder(QRect(q->viewport()->mapToGlobal(cell.topLeft()), cell.size()));
            return;
        }
        default:
            return;
    }
}

void TCustomDBGridX::Impl::ChooseFromList(TColumnX* column, const QVariant& value,
                                          const QString& text, bool lookup) {
    TDataSet* ds = q->DataSet();
    // A choice for a column that is no longer the selected one is dropped, since the editor and
    // WriteEditor() work on the selected column.
    if (!ds || !ds->Active() || column != q->SelectedColumn() || !CanEditColumn(column))
        return;
    if (!lookup) {
        if (editor) {
            editor->setText(text);
            editor->setModified(true);
        }
        WriteEditor();
        return;
    }
    TField* keyField = q->ColumnValueField(column);
    if (!keyField)
        return;
    QScopedValueRollback guard(writingEditor, true);
    if (ds->State() == dsBrowse)
        ds->Edit();
    if (value.isNull() || !value.isValid())
        keyField->Clear();
    else
        keyField->SetAsVariant(value);
    if (editor) {
        editor->setText(text);
        // The key field already has the value, so the shown text is marked unmodified and will not
        // be written again.
        editor->setModified(false);
    }
    q->viewport()->update();
}

void TCustomDBGridX::Impl::ToggleCheckbox(TColumnX* column) {
    TDataSet* ds = q->DataSet();
    if (!ds || !ds->Active() || !CanEditColumn(column))
        return;
    TField* field = column->Field();
    const TCheckBoxStateX state = column->CheckboxState();
    if (ds->State() == dsBrowse)
        ds->Edit();
    if (field->DataType() == ftBoolean)
        field->SetAsBoolean(state != cbChecked);
    else
        field->SetAsString(state == cbChecked ? column->UncheckedValue : column->CheckedValue);
    q->viewport()->update();
}
