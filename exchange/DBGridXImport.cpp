/*
 * Fills a grid's data set with rows read from a stream. ReadIntoSelection resets the state of the
 * run and saves the grid position, then RunKind picks the columns and either overwrites existing
 * records or leaves the work to InsertingLoop, which adds new ones. Both fill a record through
 * ReadDataRow, which goes through the imported columns in order. AtEndOfStream is what ends
 * InsertingLoop, and the saved position comes back unless the run ended up inserting.
 */
#include "exchange/DBGridXImport.h"

#include "exchange/ImportProgress.h"

#include <QFile>
#include <algorithm>

#include "platform/core/Exceptions.h"
#include "platform/db/TDataSet.h"
#include "platform/db/TField.h"

TDBGridXImport::TDBGridXImport() = default;
TDBGridXImport::~TDBGridXImport() = default;

void TDBGridXImport::ReadDataRow(const TColumnsXList& columns) {
    for (TColumnX* column : columns)
        ReadDataCellValue(column);
}

// Consumes nothing and leaves AtEndOfStream alone, so a format has to supply its own reading for
// InsertingLoop to come to an end.
void TDBGridXImport::ReadDataCellValue(TColumnX* /*column*/) {}

TField* TDBGridXImport::ColumnTarget(TColumnX* column) {
    TDataSet* dataSet = TargetGrid->DataSet();
    return ColumnTarget(column, dataSet ? dataSet->State() : dsInactive);
}

// Gives the field a column's values go to, or null when it takes none. Answers are kept for the
// run, one for dsInsert and one for all other states. The search starts after the previous hit:
// with A, B and C cached and read in order, each is found at once, and after C the index 3 equals
// the count, so A is sought from 0.
TField* TDBGridXImport::ColumnTarget(TColumnX* column, TDataSetState state) {
    TCustomDBGridX* grid = TargetGrid;
    const int inserting = state == dsInsert ? 1 : 0;
    const size_t count = columnTargets_.size();
    size_t i =
        nextTarget_ < count && columnTargets_[nextTarget_].column == column ? nextTarget_ : 0;
    while (i < count && columnTargets_[i].column != column)
        ++i;
    if (i == count) {
        columnTargets_.emplace_back();
        columnTargets_.back().column = column;
    }
    nextTarget_ = i + 1;
    TColumnTargets& targets = columnTargets_[i];
    // Null is a valid answer too, so known, not the pointer, tells whether the column has been
    // asked about.
    if (!targets.known[inserting]) {
        targets.known[inserting] = true;
        TField* field = grid->ColumnAcceptsEdits(column) ? grid->ColumnValueField(column) : nullptr;
        if (field && (!field->DataSet() || !field->DataSet()->CanModify()))
            field = nullptr;
        targets.field[inserting] = field;
    }
    return targets.field[inserting];
}

void TDBGridXImport::StartRun(const TColumnsXList& columns) {
    ImportedColumns = columns;
    ReadPrefix();
}

// The end is tested before a record is opened, so a source already at its end adds none.
void TDBGridXImport::InsertingLoop(bool appendMode) {
    TDataSet* dataSet = TargetGrid->DataSet();
    while (!AtEndOfStream) {
        if (appendMode)
            dataSet->Append();
        else
            dataSet->Insert();
        ReadDataRow(ImportedColumns);
        dataSet->Post();
        RowDone();
        // The next insertion lands after the record just posted, so the
        // source rows keep their order. When that record is the last one
        // (the only one, say) there is nothing to step on to: the rest go
        // after it, at the end.
        if (!appendMode) {
            // With records A and B and the insertion before B, posting X and stepping on to B puts
            // the next row Y between X and B.
            dataSet->Next();
            appendMode = dataSet->Eof();
        }
    }
}

void TDBGridXImport::RunKind(TDBGridXSelectionType kind, const TGridPositionX& position,
                             bool& insertMode, bool& appendMode) {
    TCustomDBGridX* grid = TargetGrid;
    TDataSet* dataSet = grid->DataSet();
    TDBGridXSelection& selection = grid->Selection();
    const TColumnsX& all = grid->Columns();

    switch (kind) {
        case gstNon: {
            TColumnsXList columns;
            // Hidden columns are passed over: from index 2 of 5 with 3 hidden, source values go to
            // columns 2 and 4. A negative index counts as 0.
            for (int i = std::max(0, grid->SelectedIndex()); i < all.Count(); ++i)
                if (all[i]->Visible())
                    columns.push_back(all[i]);
            StartRun(columns);
            // No position was saved in insert mode, so the restore below must not be reached.
            if (insertMode)
                break;
            grid->RestoreGridPosition(position);
            while (!dataSet->Eof() && !AtEndOfStream) {
                ReadDataRow(ImportedColumns);
                RowDone();
                dataSet->Next();
            }
            // Rows left over become new records at the end, when allowed.
            if ((grid->AllowedOperations & alopAppendX) && !AtEndOfStream) {
                // Both flags are the caller's variables: setting insertMode starts the loop below
                // and also keeps the caller from restoring the old position.
                insertMode = true;
                appendMode = true;
            }
            break;
        }
        case gstRecordBookmarks:
        case gstRectangle:
        case gstColumns:
        case gstAll:
            StartRun(selection.SelectedColumns(kind));
            // Only the selected records are filled; source rows beyond them are not appended.
            if (!insertMode)
                selection.ForEachSelectedRecord(kind, [&] {
                    ReadDataRow(ImportedColumns);
                    RowDone();
                });
            break;
    }
    if (insertMode)
        InsertingLoop(appendMode);
}

void TDBGridXImport::RowDone() {
    if (progress_)
        progress_->RowDone();
}

void TDBGridXImport::SourceWaiting() {
    if (progress_)
        progress_->Waiting();
}

void TDBGridXImport::ReadIntoSelection(QIODevice* stream, bool wholeGrid) {
    SourceStream = stream;
    progress_ = std::make_unique<TImportProgress>(stream);
    // Declared before the early return, so the progress object goes on every way out, exceptions
    // included, yet still exists during ReadEpilogue.
    struct TDropProgress {
        std::unique_ptr<TImportProgress>& progress;
        ~TDropProgress() { progress.reset(); }
    } dropProgress{progress_};
    AtEndOfStream = false;
    columnTargets_.clear();
    nextTarget_ = 0;
    TCustomDBGridX* grid = TargetGrid;
    TDataSet* dataSet = grid ? grid->DataSet() : nullptr;
    runDataSet_ = dataSet;
    if (!dataSet)
        return;

    // Moves to the first record and the first visible column, where a run without a selection
    // starts.
    if (wholeGrid) {
        grid->Selection().Clear();
        dataSet->First();
        const TColumnsXList visible = grid->VisibleColumns();
        if (!visible.empty())
            grid->SetSelectedIndex(visible.front()->Index());
    }
    // Matters only together with insertMode, which RunKind may still turn on.
    bool appendMode = dataSet->Eof();
    bool insertMode = dataSet->State() == dsInsert;

    TGridPositionX position;
    if (!insertMode)
        position = grid->SaveGridPosition();
    {
        // The position comes back and the controls wake up whatever happens;
        // after appending, the last appended record stays current instead.
        const TDataSet::TControlsDisabled disabled(dataSet);
        // Reads insertMode when called, not when defined, and so sees a switch to appending made
        // in RunKind.
        auto finish = [&] {
            if (!insertMode)
                grid->RestoreGridPosition(position);
        };
        try {
            RunKind(grid->Selection().SelectionType(), position, insertMode, appendMode);
        } catch (...) {
            // The first error is the one to report; a second one while tidying
            // up would only hide it.
            try {
                finish();
            } catch (...) {
            }
            throw;
        }
        finish();
    }
    ReadEpilogue();
}

void TDBGridXImport::ReadIntoSelectionFromFile(const QString& fileName, bool wholeGrid) {
    QFile file(fileName);
    // A file that cannot be opened is reported before the grid or its selection is touched.
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(
            QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
    ReadIntoSelection(&file, wholeGrid);
}

void ImportGridFromStream(TDBGridXImportClass importerClass, TCustomDBGridX* grid,
                          QIODevice* stream, bool wholeGrid) {
    std::unique_ptr<TDBGridXImport> importer = importerClass();
    // Has to be set before the call below, which returns without reading any row when there is no
    // grid.
    importer->TargetGrid = grid;
    importer->ReadIntoSelection(stream, wholeGrid);
}
