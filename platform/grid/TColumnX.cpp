/*
 * Works out what a grid column shows and how wide it is, falling back from the column's own
 * settings to its field and grid, and keeps the grid's ordered list of columns. Captions,
 * alignment, check boxes and images reach the data through Field(), which caches the field under
 * the dataset's field-list stamp. Changes of field name, width, visibility or the list end in the
 * grid's LayoutChanged(); clearing, moving and rebuilding tell the selection before that. The
 * autoColumns flag marks a list made from the fields, which the first column added by hand
 * replaces.
 */
#include "platform/grid/TColumnX.h"

#include <QFontMetrics>
#include <algorithm>

#include "platform/db/TDataSet.h"
#include "platform/grid/TDBGridX.h"
#include "platform/grid/TDBGridX_p.h"

QString TColumnTitleX::Caption() const {
    if (!caption_.isEmpty())
        return caption_;
    if (TField* field = column_->Field())
        return field->DisplayLabel();
    return column_->FieldName();
}

TColumnX::TColumnX(TCustomDBGridX* grid, const QString& fieldName)
    : grid_(grid), fieldName_(fieldName) {}

TColumnX::~TColumnX() = default;

void TColumnX::SetFieldName(const QString& name) {
    if (name == fieldName_)
        return;
    fieldName_ = name;
    // The dataset's stamp has not changed, so without this Field() would go on returning the field
    // of the old name. It relies on 0 not being a stamp that a dataset gives out.
    fieldStamp_ = 0;
    if (grid_)
        grid_->LayoutChanged();
}

TField* TColumnX::Field() const {
    if (!grid_ || fieldName_.isEmpty())
        return nullptr;
    TDataSet* ds = grid_->DataSet();
    if (!ds)
        return nullptr;
    // Painting and exporting ask for every cell: the name is looked up
    // again only when the field list (or the dataset) has changed.
    const std::uint64_t stamp = ds->FieldListStamp();
    if (stamp != fieldStamp_) {
        // A name that is not found is cached too: null is returned without another search until
        // the stamp changes.
        field_ = ds->FindField(fieldName_);
        fieldStamp_ = stamp;
    }
    return field_;
}

TField* TColumnX::LookupKeyField() const {
    TField* field = Field();
    if (!field || field->FieldKind != fkLookup || field->KeyFields.isEmpty() || !field->DataSet())
        return nullptr;
    const std::uint64_t stamp = field->DataSet()->FieldListStamp();
    // The key text is compared as well as the stamp, so that a changed KeyFields is looked up anew
    // under the same stamp. Of several keys the first counts: "A;B" looks up A.
    if (stamp != keyFieldStamp_ || field->KeyFields != keyFieldsText_) {
        keyFieldsText_ = field->KeyFields;
        keyField_ = field->DataSet()->FindField(keyFieldsText_.section(';', 0, 0));
        keyFieldStamp_ = stamp;
    }
    return keyField_;
}

int TColumnX::Index() const {
    return grid_ ? grid_->Columns().IndexOf(this) : -1;
}

void TColumnX::SetIndex(int index) {
    if (!grid_)
        return;
    const int from = Index();
    if (from >= 0)
        grid_->Columns().Move(from, index);
}

int TColumnX::Width() const {
    if (width_ > 0)
        return width_;
    return grid_ ? grid_->d->ColumnBaseWidth(this) : 64;
}

void TColumnX::SetWidth(int width) {
    // 0 stands for "no width set", so zero or a negative width returns the column to the grid's
    // base width.
    width_ = std::max(0, width);
    if (grid_)
        grid_->LayoutChanged();
}

int TColumnX::DisplayWidth() const {
    if (!grid_)
        return Width();
    TCustomDBGridX::Impl* d = grid_->d.get();
    // Must come before visible and layout are read, as both are taken from the layout it brings up
    // to date.
    d->EnsureLayout();
    const auto it = std::find(d->visible.begin(), d->visible.end(), this);
    // The layout is indexed by the place among the visible columns, not by Index(). A hidden
    // column has no such place, and with differing counts the place could not be trusted, so both
    // take the set width.
    if (it == d->visible.end() || d->layout.ColumnCount() != static_cast<int>(d->visible.size()))
        return Width();
    return d->layout.ColumnWidth(static_cast<int>(it - d->visible.begin()));
}

void TColumnX::SetVisible(bool visible) {
    if (visible == visible_)
        return;
    visible_ = visible;
    if (grid_)
        grid_->LayoutChanged();
}

TAlignment TColumnX::Alignment() const {
    if (hasAlignment_)
        return alignment_;
    if (TField* field = Field())
        return field->Alignment();
    return taLeftJustify;
}

TColumnFooterX* TColumnX::AddFooter() {
    // Footers holds pointers, so the returned footer stays where it is when more are added.
    Footers.push_back(std::make_unique<TColumnFooterX>());
    TColumnFooterX* footer = Footers.back().get();
    if (grid_) {
        const TCustomDBGridX::Impl* d = grid_->d.get();
        footer->Font = d->synced ? d->syncedFooterFont : grid_->FooterFont;
        footer->Color = d->synced ? d->syncedFooterColor : grid_->FooterColor;
    }
    return footer;
}

TCheckBoxStateX TColumnX::CheckboxState() const {
    TField* field = Field();
    if (!field || field->IsNull())
        return cbGrayed;
    // A Boolean field is read directly, without CheckedValue and UncheckedValue. For other types
    // the text decides, regardless of case: with CheckedValue "Y", "y" is checked, and a text that
    // matches neither value is grayed.
    if (field->DataType() == ftBoolean)
        return field->AsBoolean() ? cbChecked : cbUnchecked;
    const QString text = field->Text();
    if (text.compare(CheckedValue, Qt::CaseInsensitive) == 0)
        return cbChecked;
    if (text.compare(UncheckedValue, Qt::CaseInsensitive) == 0)
        return cbUnchecked;
    return cbGrayed;
}

int TColumnX::ImageIndex() const {
    if (!ShowsImages())
        return -1;
    TField* field = Field();
    if (!field)
        return NotInKeyListIndex;
    const QString text = field->Text();
    // The first match wins, and its position is the image number: with keys "A", "B" the text "b"
    // gives 1.
    for (int k = 0; k < KeyList.size(); ++k) {
        if (KeyList[k].compare(text, Qt::CaseInsensitive) == 0)
            return k;
    }
    return NotInKeyListIndex;
}

// Collection

TColumnX* TColumnsX::Add(const QString& fieldName) {
    if (grid_ && grid_->d->autoColumns) {
        // The first designed column replaces the columns made from the fields.
        grid_->d->autoColumns = false;
        // Destroys the automatic columns, so pointers to them taken earlier must not be used after
        // this.
        items_.clear();
        grid_->Selection().ColumnsChanged();
    }
    items_.push_back(std::make_unique<TColumnX>(grid_, fieldName));
    TColumnX* column = items_.back().get();
    if (grid_) {
        // Start from what the grid last handed down, so that the next
        // hand-down sees the column as following the grid.
        const TCustomDBGridX::Impl* d = grid_->d.get();
        column->Font = d->synced ? d->syncedFont : grid_->Font;
        column->Title.Font = d->synced ? d->syncedTitleFont : grid_->TitleFont;
        column->Title.Color = grid_->FixedColor;
        column->Footer.Font = d->synced ? d->syncedFooterFont : grid_->FooterFont;
        column->Footer.Color = d->synced ? d->syncedFooterColor : grid_->FooterColor;
        grid_->LayoutChanged();
    }
    return column;
}

void TColumnsX::Clear() {
    items_.clear();
    if (grid_) {
        grid_->Selection().ColumnsChanged();
        grid_->d->autoColumns = false;
        grid_->d->selectedIndex = 0;
        grid_->LayoutChanged();
    }
}

void TColumnsX::Move(int from, int to) {
    const int n = Count();
    if (from < 0 || from >= n)
        return;
    // A target out of range goes to the nearest end, whereas a source out of range is refused
    // above. The target is the place in the finished list, so it is used as it stands after the
    // column has been taken out.
    to = std::clamp(to, 0, n - 1);
    if (from == to)
        return;
    // Held by pointer because the move shifts indexes: with A, B, C and B selected, Move(0, 2)
    // gives B, C, A, and selectedIndex goes from 1 to 0.
    TColumnX* selected = grid_ ? grid_->SelectedColumn() : nullptr;
    auto column = std::move(items_[from]);
    items_.erase(items_.begin() + from);
    items_.insert(items_.begin() + to, std::move(column));
    if (grid_) {
        if (selected)
            grid_->d->selectedIndex = IndexOf(selected);
        grid_->Selection().ColumnsChanged();
        grid_->LayoutChanged();
    }
}

int TColumnsX::IndexOf(const TColumnX* column) const {
    for (int i = 0; i < Count(); ++i) {
        if (items_[i].get() == column)
            return i;
    }
    return -1;
}

TColumnX* TColumnsX::FindByFieldName(const QString& name) const {
    for (const auto& column : items_) {
        if (column->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return column.get();
    }
    return nullptr;
}

void TColumnsX::RebuildFromFields() {
    items_.clear();
    if (grid_) {
        grid_->Selection().ColumnsChanged();
        // Off during the loop, so that Add does not take the first field for a designed column
        // replacing an automatic list.
        grid_->d->autoColumns = false;
    }
    TDataSet* ds = grid_ ? grid_->DataSet() : nullptr;
    if (ds) {
        for (int i = 0; i < ds->FieldCount(); ++i) {
            // Columns follow the order of the fields and keep the field's name; Field() finds the
            // field again from it.
            TField* field = ds->Fields(i);
            if (field->Visible)
                Add(field->FieldName);
        }
    }
    if (grid_) {
        // Set after the loop, since Add would clear it and the list would then pass for a designed
        // one. It is set without a dataset too, when the list is empty.
        grid_->d->autoColumns = true;
        grid_->LayoutChanged();
    }
}
