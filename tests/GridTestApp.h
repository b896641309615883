#pragma once
// The test programs of the grid run under an application that catches what
// escapes an event handler, as the program's own does, and keeps the
// message for the test to check instead of showing it.
#include <QApplication>
#include <QPoint>
#include <QStringList>
#include <QtTest>

#include "platform/core/Exceptions.h"
#include "platform/grid/TDBGridX.h"

class TGridTestApp : public QApplication {
  public:
    TGridTestApp(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const EAbort&) {
            return false;
        } catch (const Exception& e) {
            Errors.append(e.Message());
            return false;
        }
    }
    static TGridTestApp* Instance() { return static_cast<TGridTestApp*>(qApp); }
    QStringList Errors;
};

#define VELMAR_GRID_TEST_MAIN(TestClass)         \
    int main(int argc, char** argv) {            \
        TGridTestApp app(argc, argv);            \
        app.setAttribute(Qt::AA_Use96Dpi, true); \
        TestClass test;                          \
        return QTest::qExec(&test, argc, argv);  \
    }

// Where things are on a grid, in viewport coordinates.
inline QPoint TitleLeafCenter(TCustomDBGridX* grid, TColumnX* column) {
    const int position = grid->VisiblePosition(column);
    return grid->TitleNodeRect(grid->TitleTree().Leaf(position)).center();
}

inline QPoint CellCenter(TCustomDBGridX* grid, int column, int row) {
    return grid->CellRect(column, row).center();
}

inline QPoint IndicatorCenter(TCustomDBGridX* grid, int row) {
    const QRect cell = grid->CellRect(0, row);
    return QPoint(grid->IndicatorWidth() / 2, cell.center().y());
}
