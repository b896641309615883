#include "ui/Unit2.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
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

    DBGridX1 = new TDBGridX(Panel2);
    DBGridX1->setObjectName("DBGridX1");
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
    SpeedButton1->setGeometry(2, 0, 23, 23);
    SpeedButton1->setIcon(Glyph(true));
    SpeedButton1->setAutoRaise(true);
    SpeedButton2 = new QToolButton(Panel1);
    SpeedButton2->setObjectName("SpeedButton2");
    SpeedButton2->setGeometry(2, 24, 23, 22);
    SpeedButton2->setIcon(Glyph(false));
    SpeedButton2->setAutoRaise(true);
    inner->addWidget(Panel1);

    Table1->Open();  // read-only, once for the whole run
    DBGridX1->SetDataSource(DataSource1);
    DBGridX1->LayoutChanged();
}

TForm2::~TForm2() {
    if (Form2 == this)
        Form2 = nullptr;
}
