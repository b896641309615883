#pragma once
// The import engine: reads rows of values from a stream into the records of
// a grid's dataset. The base owns the loop (which columns receive values,
// which records are overwritten, when records are inserted or appended, and
// the grid position afterwards) and reads nothing; each format is a
// descendant that overrides the reading hooks.
#include <QIODevice>
#include <QString>
#include <memory>
#include <vector>

#include "platform/grid/TColumnX.h"
#include "platform/grid/TDBGridX.h"

class TField;
class TImportProgress;

class TDBGridXImport {
  public:
    // The constructor plays the part of the virtual constructor.
    TDBGridXImport();
    virtual ~TDBGridXImport();
    TDBGridXImport(const TDBGridXImport&) = delete;
    TDBGridXImport& operator=(const TDBGridXImport&) = delete;

    // Fields, in the order the engine knows them.
    TCustomDBGridX* TargetGrid = nullptr;  // not owned; set before the run
    QIODevice* SourceStream = nullptr;     // not owned; set at the start of a run
    TColumnsXList ImportedColumns;         // the columns of the run, in hand-out order
    bool AtEndOfStream = false;            // set by the format when the source is used up

    // Hooks, in the order the loop knows them.
    virtual void ReadPrefix() {}
    virtual void ReadEpilogue() {}
    // Reads one source row and hands its values to the columns by position.
    virtual void ReadDataRow(const TColumnsXList& columns);
    // Stores one value into the column's field of the current record; may
    // put the dataset into edit state, never posts.
    virtual void ReadDataCellValue(TColumnX* column);

    // The import loop: reads from the stream's current position into the
    // grid's selection (or, when wholeGrid, from the first record and the
    // first visible column on).
    virtual void ReadIntoSelection(QIODevice* stream, bool wholeGrid);
    // Opens the file for reading only, runs ReadIntoSelection, closes it.
    virtual void ReadIntoSelectionFromFile(const QString& fileName, bool wholeGrid);

  protected:
    // The field that takes a value for the column on the current record: the
    // column's value field when the grid's ColumnAcceptsEdits holds and the
    // field's dataset can be modified, else null. The answers stay the same
    // through a run except for the insert state, so they are worked out once
    // per column and state.
    TField* ColumnTarget(TColumnX* column);
    // The same for a caller that has just read the state of the grid's dataset.
    TField* ColumnTarget(TColumnX* column, TDataSetState state);
    // The grid's dataset for the run (set when the run starts).
    TDataSet* RunDataSet() const { return runDataSet_; }
    // While the source keeps the run waiting for more: progress, and the
    // user's chance to stop.
    void SourceWaiting();

  private:
    // After each row read: progress, and the user's chance to stop.
    void RowDone();
    std::unique_ptr<TImportProgress> progress_;

    struct TColumnTargets {
        const TColumnX* column = nullptr;
        TField* field[2] = {nullptr, nullptr};  // browsing or editing, inserting
        bool known[2] = {false, false};
    };
    // Rows hand out their columns in the same order every time, so the next
    // entry is nearly always the one asked for.
    std::vector<TColumnTargets> columnTargets_;
    size_t nextTarget_ = 0;
    TDataSet* runDataSet_ = nullptr;

    void RunKind(TDBGridXSelectionType kind, const TGridPositionX& position, bool& insertMode,
                 bool& appendMode);
    void StartRun(const TColumnsXList& columns);
    void InsertingLoop(bool appendMode);
};

// An importer class: makes a fresh importer of one format (the paste
// command picks it by what the clipboard holds).
using TDBGridXImportClass = std::unique_ptr<TDBGridXImport> (*)();

template <class T>
std::unique_ptr<TDBGridXImport> CreateGridImporter() {
    return std::make_unique<T>();
}

// Creates an importer, sets its grid, reads the stream into the grid's
// selection and frees the importer, also on error.
void ImportGridFromStream(TDBGridXImportClass importerClass, TCustomDBGridX* grid,
                          QIODevice* stream, bool wholeGrid);

template <class T>
void ImportGridFromStream(TCustomDBGridX* grid, QIODevice* stream, bool wholeGrid) {
    ImportGridFromStream(&CreateGridImporter<T>, grid, stream, wholeGrid);
}
