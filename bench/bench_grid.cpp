// Timing of the orders grid over the sample database and a large one:
//   bench_grid small.db large.db
// Painting one screen (30 rows, every column, both footers) at the top, the
// middle and the end; scrolling to the end and back; the footer totals
// after one edit; rebuilding the sum list; a screen reader's first look at
// the grid as a table. Each figure carries the load average it was taken at;
// the process's peak memory closes the run.
#include <sys/resource.h>
#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "bench/BenchProcess.h"
#include "data/DM1.h"
#include "platform/db/TDatabase.h"
#include "platform/grid/TDBGridX.h"

namespace {

// Median of several runs, in microseconds.
double Median(int runs, const std::function<void()>& action) {
    // The callers pass odd counts, so the middle element is a true median: 31 runs give index 15
    // of the sorted times. An even count would give the upper of the two middle values, and runs
    // must be at least 1 because an empty vector has no element to return.
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        action();
        times.push_back(t.nsecsElapsed() / 1000.0);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Configures the grid before it is shown. The order of the field names below fixes the column
// indexes that the rest of this function and Run rely on: 1 is VName1, 4 is PCost, 6 is
// VPreferred. Inserting a name earlier in the list shifts them all.
void SetUp(TDBGridX& grid, TDataModule1& dm) {
    grid.Font = TFont("MS Sans Serif", -12);
    grid.TitleFont = grid.Font;
    grid.FooterFont = TFont("MS Sans Serif", -12, fsBold);
    grid.FooterColor = clYellow;
    grid.Flat = true;
    grid.UseMultiTitle = true;
    grid.VTitleMargin = 5;
    grid.SetAutoFitColWidths(true);
    grid.SetOptions(dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines |
                    dgTabs | dgAlwaysShowSelection | dgConfirmDelete | dgCancelOnExit |
                    dgMultiSelect);
    grid.SetOptionsX(dgxFixed3D | dgxHighlightFocus | dgxFitRowHeightToText | dgxRowHighlight);
    grid.RowLines = 1;
    grid.RowHeight = 2;
    grid.SetFooterRowCount(2);
    grid.SumList().SetActive(true);
    grid.SetDataSource(dm.DataSource1);
    const char* fields[] = {"VNo", "VName1", "PNo", "PDescription", "PCost", "IQty", "VPreferred"};
    for (const char* name : fields)
        grid.Columns().Add(name);
    TColumnX* vname = grid.Columns()[1];
    vname->Title.SetCaption("Vendor of parts|Vendor Name|2");
    vname->DropDownSpecRow.Visible = true;
    vname->DropDownSpecRow.CellsText = "<Empty>;<Null>;<Null>;<Null>";
    // A column's footers fill the footer rows in the order they are added. VName1 shows the sum of
    // PCost, not of its own field, above a record count.
    TColumnFooterX* f = vname->AddFooter();
    f->ValueType = fvtSum;
    f->FieldName = "PCost";
    vname->AddFooter()->ValueType = fvtCount;
    TColumnX* cost = grid.Columns()[4];
    // This first footer of PCost is row 0, the one Run reads back through GridFooterText(0, cost).
    cost->AddFooter()->ValueType = fvtSum;
    f = cost->AddFooter();
    f->ValueType = fvtFieldValue;
    f->FieldName = "VNo";
    grid.Columns()[6]->Checkboxes = true;
}

// 30 data rows between the titles and the footers.
void ThirtyRows(TDBGridX& grid) {
    // Resizing can change the heights the size was computed from, so the size is worked out again
    // after each layout pass. The loop gives up after five tries, which is why Run prints the row
    // count actually reached.
    for (int i = 0; i < 5 && grid.VisibleRowCount() != 30; ++i) {
        // What the widget needs beyond its viewport, such as the frame and a horizontal scroll
        // bar.
        const int extra = grid.height() - grid.viewport()->height();
        grid.resize(760, grid.TitleHeight() + 30 * grid.DataRowHeight() +
                             2 * grid.FooterRowHeight() + extra);
        QCoreApplication::processEvents();
    }
}

void Run(const char* path) {
    // The alias has to point at this run's file before the data module below is constructed, since
    // that construction is what gets timed as opening.
    TAliasRegistry::CloseAll();
    TAliasRegistry::SetAliasPath("DEMODATA", path);
    QElapsedTimer open;
    open.start();
    TDataModule1 dm;
    const double openMs = open.elapsed();
    // Declared after dm, so it is destroyed first and never outlives the data source it is
    // attached to.
    TDBGridX grid;
    SetUp(grid, dm);
    grid.show();
    QCoreApplication::processEvents();
    ThirtyRows(grid);
    TDataSet* q = dm.Query1;
    const int records = q->RecordCount();
    std::printf("%s: %d records, data module opened in %.0f ms, %d rows on screen\n", path, records,
                openMs, grid.VisibleRowCount());

    // Sized only after ThirtyRows has settled the viewport, so one image fits every paint that
    // follows.
    QImage image(grid.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    auto paint = [&] {
        QPainter p(&image);
        grid.viewport()->render(&p);
    };
    q->First();
    const double top = Median(31, paint);
    q->SetRecNo(records / 2);
    const double middle = Median(31, paint);
    q->Last();
    const double end = Median(31, paint);
    std::printf("  paint one screen: top %.0f us, middle %.0f us, end %.0f us (%s)\n", top, middle,
                end, qPrintable(LoadText()));

    // One run covers both moves and both paints, so the figure is for the round trip, not for one
    // direction.
    const double scroll = Median(11, [&] {
        q->Last();
        paint();
        q->First();
        paint();
    });
    std::printf("  to the end and back, painted both times: %.0f us (%s)\n", scroll,
                qPrintable(LoadText()));

    // Totals once, then after one edit.
    TColumnX* cost = grid.Columns()[4];
    // Reading the total here keeps its first calculation out of the edit timing.
    grid.GridFooterText(0, cost);
    q->SetRecNo(records / 3);
    // Each of the 11 timed runs adds 1 to the same record, so a cost of 20 would end at 31. The
    // saved value is posted back afterwards, leaving later figures and the database with the
    // original cost.
    const double before = dm.Query1PCost->AsFloat();
    const double edit = Median(11, [&] {
        q->Edit();
        dm.Query1PCost->SetAsFloat(dm.Query1PCost->AsFloat() + 1);
        q->Post();
        grid.GridFooterText(0, cost);
    });
    q->Edit();
    dm.Query1PCost->SetAsFloat(before);
    q->Post();
    std::printf("  one edit posted and the sum footer read again: %.1f us (%s)\n", edit,
                qPrintable(LoadText()));
    const double rebuild = Median(5, [&] { grid.SumList().Rebuild(); });
    std::printf("  sum list rebuilt over every record: %.1f ms (%s)\n", rebuild / 1000.0,
                qPrintable(LoadText()));
    // Each run leaves the filter cleared, so the next one starts from the full set of records
    // again.
    const double filter = Median(3, [&] {
        q->SetFilter("IQty > 10");
        grid.GridFooterText(0, cost);
        q->SetFilter(QString());
        grid.GridFooterText(0, cost);
    });
    std::printf("  filter set and cleared, totals read after each: %.1f ms (%s)\n", filter / 1000.0,
                qPrintable(LoadText()));

    // A reader's first look: the table, its size, the current cell's text.
    QElapsedTimer reader;
    // Timed once rather than as a median, because Qt caches the accessible interface and a repeat
    // would no longer be a first look.
    reader.start();
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(&grid);
    QString heard;
    int rows = 0;
    // Without a table interface the row count stays 0 and the text empty, and the line is still
    // printed.
    if (QAccessibleTableInterface* t = table ? table->tableInterface() : nullptr) {
        rows = t->rowCount();
        if (QAccessibleInterface* cell = t->cellAt(q->CurrentRow(), 3))
            heard = cell->text(QAccessible::Name);
    }
    std::printf("  a reader's first look (table of %d rows, one cell \"%s\"): %.0f us (%s)\n", rows,
                qPrintable(heard), reader.nsecsElapsed() / 1000.0, qPrintable(LoadText()));
}

}  // namespace

int main(int argc, char** argv) {
    // Built before argc is checked, because Qt removes the options it recognises and leaves the
    // database paths.
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_grid database.db [database.db ...]\n");
        return 2;
    }
    for (int i = 1; i < argc; ++i)
        Run(argv[i]);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in kilobytes, hence the division. It is the peak of the whole process,
    // so with several databases it cannot be assigned to one of them.
    std::printf("peak memory: %ld MB\n", usage.ru_maxrss / 1024);
    return 0;
}
