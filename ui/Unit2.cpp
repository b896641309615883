/*
 * Lets the user choose a vendor from a read-only table in a small frameless window. PickVendor
 * drives it: it moves the table to the given vendor, places and shows the window, then processes
 * events until the window is hidden. The handlers pass their outcome back through ModalResult,
 * which starts as mrCancel for each pick and becomes mrOk in Accept. Hiding the window by any
 * other route therefore counts as a cancel. After an accept, the number and name come from the
 * table's current record.
 */
#include "ui/Unit2.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QToolButton>

#include "platform/db/TDataSource.h"
#include "platform/db/TTable.h"
#include "platform/grid/TDBGridX.h"

TForm2* Form2 = nullptr;

namespace {

// 16 x 16 glyphs on silver: a green tick (accept) and a red cross (cancel).
QIcon Glyph(bool tick) {
    QPixmap pm(16, 16);
    pm.fill(QColor(192, 192, 192));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    if (tick) {
        p.setPen(QPen(QColor(0, 128, 0), 2.5));
        p.drawPolyline(QPolygonF({QPointF(3, 8), QPointF(6.5, 12), QPointF(13, 4)}));
    } else {
        p.setPen(QPen(QColor(192, 0, 0), 2.5));
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
    }
    return QIcon(pm);
}

}  // namespace

TForm2::TForm2(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName("Form2");
    setFont(TFont("MS Sans Serif", -11).ToQFont());
    resize(323, 227);

    Table1 = new TTable(this);
    Table1->setObjectName("Table1");
    Table1->TableName = "VENDORS.DB";
    Table1->ReadOnly = true;
    DataSource1 = new TDataSource(this, Table1);
    DataSource1->setObjectName("DataSource1");

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    Panel2 = new QFrame(this);
    Panel2->setObjectName("Panel2");
    Panel2->setFrameStyle(QFrame::Box | QFrame::Plain);
    Panel2->setLineWidth(1);
    outer->addWidget(Panel2);
    auto* inner = new QHBoxLayout(Panel2);
    inner->setContentsMargins(1, 1, 1, 1);
    inner->setSpacing(0);

    // The grid takes the layout's stretch while Panel1 keeps its fixed width, so a resize by
    // FitWidth goes to the grid.
    DBGridX1 = new TDBGridX(Panel2);
    DBGridX1->setObjectName("DBGridX1");
    DBGridX1->setAccessibleName("Vendors");
    DBGridX1->SetBorderStyle(bsNone);
    DBGridX1->Flat = true;
    DBGridX1->SetOptions(dgTitles | dgColumnResize | dgColLines | dgTabs | dgRowSelect |
                         dgConfirmDelete | dgCancelOnExit);
    DBGridX1->SetOptionsX(dgxFixed3D | dgxHighlightFocus | dgxClearSelection | dgxTraceColSizing);
    DBGridX1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    DBGridX1->TitleFont = TFont("MS Sans Serif", -11);
    DBGridX1->FooterFont = TFont("MS Sans Serif", -11);
    DBGridX1->Columns().Add("VendorNo")->SetWidth(63);
    DBGridX1->Columns().Add("VendorName")->SetWidth(215);
    inner->addWidget(DBGridX1, 1);

    Panel1 = new QFrame(Panel2);
    Panel1->setObjectName("Panel1");
    Panel1->setFrameStyle(QFrame::NoFrame);
    Panel1->setFixedWidth(25);
    SpeedButton1 = new QToolButton(Panel1);
    SpeedButton1->setObjectName("SpeedButton1");
    SpeedButton1->setAccessibleName("Accept");
    SpeedButton1->setGeometry(2, 0, 23, 23);
    SpeedButton1->setIcon(Glyph(true));
    SpeedButton1->setAutoRaise(true);
    SpeedButton2 = new QToolButton(Panel1);
    SpeedButton2->setObjectName("SpeedButton2");
    SpeedButton2->setAccessibleName("Cancel");
    SpeedButton2->setGeometry(2, 24, 23, 22);
    SpeedButton2->setIcon(Glyph(false));
    SpeedButton2->setAutoRaise(true);
    inner->addWidget(Panel1);

    Table1->Open();  // read-only, once for the whole run
    DBGridX1->SetDataSource(DataSource1);
    DBGridX1->OnColWidthsChanged = [this](QObject* s) { DBGridX1ColWidthsChanged(s); };
    DBGridX1->OnDblClick = [this](QObject* s) { DBGridX1DblClick(s); };
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(SpeedButton1); });
    connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(SpeedButton2); });
    DBGridX1->LayoutChanged();
}

TForm2::~TForm2() {
    // The grid outlives this object's members and reports once more as it goes.
    DBGridX1->OnColWidthsChanged = nullptr;
    DBGridX1->OnDblClick = nullptr;
    // Clears the global only when it names this picker, so destroying another instance leaves it
    // usable.
    if (Form2 == this)
        Form2 = nullptr;
}

bool TForm2::PickVendor(QWidget* control, QString& vendorNo, QString& vendorName) {
    if (!vendorNo.isEmpty())
        Table1->Locate("VendorNo", vendorNo);  // no match: the last vendor stays current
    PlacePicker(control);
    show();
    // Has to be reset before events are processed: an mrOk left from an earlier pick would turn a
    // cancel into an accept.
    ModalResult = mrCancel;
    // The picker must own the activation, so that losing it closes the picker.
    activateWindow();
    QApplication::setActiveWindow(this);
    DBGridX1->setFocus();
    // Other windows' events run while the picker is up; any of them may
    // hide it (a click outside deactivates it).
    while (isVisible())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (ModalResult != mrOk)
        return false;
    // The caller's texts are written only from here on, so after a cancel they still hold what was
    // passed in.
    vendorNo = Table1->FieldByName("VendorNo")->AsString();
    vendorName = Table1->FieldByName("VendorName")->AsString();
    return true;
}

QRect PickerBounds(const QRect& area, const QPoint& p, int e, QSize size) {
    // The edges are computed by hand because QRect::right() and bottom() give the last pixel
    // inside, one less than the exclusive edges needed here.
    const int right = area.left() + area.width();
    const int bottom = area.top() + area.height();
    int width = size.width(), height = size.height();
    int left = p.x();
    int top = p.y() + e + 1;
    // The width is limited first, so that moving the window left to clear the right edge cannot
    // push it past the left one. With a work area 1024 wide, a width of 323 and p.x at 900, left
    // becomes 701.
    if (area.width() < width)
        width = area.width();
    if (left + width > right)
        left = right - width;
    if (left < area.left())
        left = area.left();
    // Above the control when it does not fit below and there is more room above.
    if (top + height > bottom && p.y() - area.top() > bottom - p.y() - e)
        top = p.y() - height;
    // Cuts off what sticks out at the top, so a picker above the control still ends at the
    // control's top edge. With a work area from 0 to 300, p.y 150, e 20 and height 227, top
    // becomes -77, and the result is top 0 with height 150.
    if (top < area.top()) {
        height -= area.top() - top;
        top = area.top();
    }
    if (top + height > bottom)
        height = bottom - top;
    return QRect(left, top, width, height);
}

void TForm2::PlacePicker(QWidget* control) {
    QScreen* screen =
        control && control->screen() ? control->screen() : QApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // Without a control the picker opens at the work area's left edge, one pixel below its top, as
    // PickerBounds adds 1 to a height of 0.
    const QPoint p = control ? control->mapToGlobal(QPoint(0, 0)) : QPoint(area.topLeft());
    const int e = control ? control->height() : 0;
    setGeometry(PickerBounds(area, p, e, size()));
}

void TForm2::FitWidth() {
    if (DBGridX1->Columns().Count() < 2)
        return;
    const int columns =
        DBGridX1->Columns()[0]->DisplayWidth() + DBGridX1->Columns()[1]->DisplayWidth();
    // The difference also covers a vertical scroll bar when one is shown. With display widths of
    // 63 and 215, a difference of 0 and Panel1's 25, the width comes to 306.
    const int gridFrame = DBGridX1->width() - DBGridX1->viewport()->width();
    const int width = columns + gridFrame + Panel1->width() + 3;
    if (width != this->width())
        resize(width, height());
}

void TForm2::FormShow(QObject* /*Sender*/) {
    FitWidth();
}

void TForm2::DBGridX1ColWidthsChanged(QObject* /*Sender*/) {
    FitWidth();
}

// The result is set before hiding because PickVendor reads it as soon as it finds the window
// hidden.
void TForm2::Accept() {
    ModalResult = mrOk;
    hide();
}

void TForm2::DBGridX1DblClick(QObject* /*Sender*/) {
    Accept();
}

void TForm2::SpeedButton1Click(QObject* /*Sender*/) {
    Accept();
}

void TForm2::SpeedButton2Click(QObject* /*Sender*/) {
    hide();
}

void TForm2::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FormShow(this);
}

void TForm2::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A click anywhere outside closes the picker without a choice.
    if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow())
        hide();
}

// The grid has the focus, so a key arrives here only when the grid leaves it unhandled. Esc
// together with a modifier goes on to the base class.
void TForm2::keyPressEvent(QKeyEvent* event) {
    // Esc leaves the picker without a choice, as with any pop-up.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        SpeedButton2Click(this);
        return;
    }
    QWidget::keyPressEvent(event);
}
