#pragma once
// The grid as screen readers see it: a table (Qt's accessibility classes,
// AT-SPI on Linux) with a row per record, a column per visible column, the
// title levels as column headers, the current cell as the focus, the
// selection, and the footers as the table's summary. Cells are made when a
// reader asks for them, so a grid of a million records costs nothing more
// until a reader looks at it; one a reader has not asked for again while
// KeptInterfaces others were made is freed, so a reader walking the whole
// table does not keep it all.
#include <QAccessibleWidget>
#include <unordered_map>

class TCustomDBGridX;
struct TTitleNodeX;

class TDBGridXAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
  public:
    explicit TDBGridXAccessible(TCustomDBGridX* grid);
    ~TDBGridXAccessible() override;

    TCustomDBGridX* Grid() const;

    // QAccessibleInterface
    void* interface_cast(QAccessible::InterfaceType t) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text t) const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

    // QAccessibleTableInterface
    QAccessibleInterface* caption() const override;
    QAccessibleInterface* summary() const override;
    QAccessibleInterface* cellAt(int row, int column) const override;
    int columnCount() const override;
    int rowCount() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int row) const override;
    int selectedCellCount() const override;
    int selectedColumnCount() const override;
    int selectedRowCount() const override;
    QList<QAccessibleInterface*> selectedCells() const override;
    QList<int> selectedColumns() const override;
    QList<int> selectedRows() const override;
    bool isColumnSelected(int column) const override;
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int column) override;
    bool unselectRow(int row) override;
    bool unselectColumn(int column) override;
    void modelChange(QAccessibleTableModelChangeEvent* event) override;

    // The header cell of a title node (made on demand).
    QAccessibleInterface* HeaderCell(const TTitleNodeX* node) const;
    // The text a reader hears for the footers: "title: text" per footer
    // cell, footer rows one per line.
    QString FooterSummary() const;

    static constexpr int KeptInterfaces = 4096;

  private:
    QAccessibleInterface* Cached(quint64 key,
                                 QAccessibleInterface* (*make)(TDBGridXAccessible*, int, int),
                                 int a, int b) const;
    void FreeMade(bool all) const;
    struct TMade {
        QAccessible::Id id;
        unsigned generation;  // when a reader last asked for it
    };
    mutable std::unordered_map<quint64, TMade> made_;
    mutable unsigned generation_ = 0;
    mutable int madeInGeneration_ = 0;
};

// Lets Qt's accessibility find the grid's interface; the grid calls it once.
void InstallGridAccessibility();
// Tells a listening reader that the grid's current cell moved.
void NotifyGridCurrentCell(TCustomDBGridX* grid);
