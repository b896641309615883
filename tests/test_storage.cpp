// Settings storage: the INI file, the object-text listing and the storage
// component on a stand-in main window (same names and classes as the real
// one: Form1 of class TForm1, PageControl1 with TabSheet1..6, DBGridX1 with
// the seven orders columns).
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWindow>
#include <QtTest>

#include "platform/core/TSafeFile.h"
#include "platform/grid/TDBGridX.h"
#include "platform/storage/TIniFileX.h"
#include "platform/storage/TIniPropStorageManX.h"
#include "platform/storage/TObjectListingX.h"
#include "platform/storage/TPropStorageX.h"
#include "platform/ui/TApplicationX.h"
#include "platform/ui/TFormPosition.h"

namespace {

// Index i here pairs with DesignedWidths[i], and the TForm1 constructor adds the columns in this
// order. DesignedListing spells the same names out by hand in its ColumnsIndex line, so a renamed,
// added or moved field must be changed there too, and the expected key counts of 23 and 24 depend
// on there being seven columns.
const QStringList DesignedFields = {"VNo",   "VName1", "PNo",       "PDescription",
                                    "PCost", "IQty",   "VPreferred"};
const QList<int> DesignedWidths = {64, 139, 64, 200, 80, 50, 60};

// A file that cannot be opened gives the same empty result as an empty one. Tests that must tell
// "not written" from "written empty" ask QFile::exists as well.
QByteArray ReadFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// QVERIFY returns from the function it stands in, so a failed open marks the test as failed but
// leaves this helper only, and the calling test runs on. The file is closed when f goes out of
// scope, so the bytes are there for whatever the caller does next.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// An INI section from listing lines, as the program writes it.
QByteArray Section(const QStringList& lines) {
    // The keys count up from Line0 without gaps. Each value is wrapped in single quotes and quotes
    // inside it are not doubled, so the ColumnsIndex line ends in two of them. The line text is
    // filled in by the last arg call, so a percent sign in it is not taken for a place marker.
    QByteArray out = "[TForm1]\r\n";
    for (int k = 0; k < lines.size(); ++k)
        out += QStringLiteral("Line%1='%2'\r\n").arg(k).arg(lines[k]).toUtf8();
    return out;
}

// The keys are returned in the order ReadSectionValues gives them. A comparison with KeyNames
// therefore catches a wrong order, a gap and a left-over key, not just a wrong count.
QStringList Keys(const QString& path, const QString& section = "TForm1") {
    TIniFileX ini(path);
    ini.Load();
    QStringList keys;
    for (const auto& [k, v] : ini.ReadSectionValues(section))
        keys << k;
    return keys;
}

// KeyNames(24) gives Line0 to Line23.
QStringList KeyNames(int count) {
    QStringList keys;
    for (int k = 0; k < count; ++k)
        keys << QStringLiteral("Line%1").arg(k);
    return keys;
}

}  // namespace

// The stand-in main window. Its class name is the section name.
class TForm1 : public QWidget {
    Q_OBJECT
  public:
    // The widgets and the storage component belong to the form through Qt parenting, so these are
    // plain pointers that stay valid until the QWidget base destructor deletes the children.
    QTabWidget* PageControl1;
    QList<QWidget*> TabSheets;
    TDBGridX* DBGridX1;
    QLineEdit* Edit1;  // a named control on the third page
    TPropStorageX* PropStorageX1;

    // The three hooks are empty unless a test sets them, and each is tested before it is called.
    // They let a test look at the state at the moment the form is destroyed, closed or shown.
    std::function<void()> OnFormDestroy;
    std::function<void(QCloseEvent*)> OnCloseEvent;
    std::function<void()> OnShowEvent;

    // Object names matter as much as the widgets here: the paths in StoredProps and the object
    // lines of the listing are made of them. A control whose name differs from its path would not
    // be found again on loading.
    TForm1() {
        setObjectName("Form1");
        resize(688, 515);
        // Centring is the placement for a run without usable stored bounds. Once stored ones are
        // applied the position reads poDesigned, which roundTrip and damagedFileDoesNotStopStartUp
        // check.
        SetFormPosition(this, poScreenCenter);
        PageControl1 = new QTabWidget(this);
        PageControl1->setObjectName("PageControl1");
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(PageControl1);
        // Names count from 1 and tab indexes from 0, so setCurrentIndex(2) in the tests shows
        // TabSheet3.
        for (int i = 1; i <= 6; ++i) {
            auto* page = new QWidget;
            page->setObjectName(QStringLiteral("TabSheet%1").arg(i));
            PageControl1->addTab(page, QStringLiteral("Page %1").arg(i));
            TabSheets << page;
        }
        DBGridX1 = new TDBGridX(TabSheets[0]);
        DBGridX1->setObjectName("DBGridX1");
        (new QVBoxLayout(TabSheets[0]))->addWidget(DBGridX1);
        DBGridX1->SetAutoFitColWidths(true);
        for (int i = 0; i < DesignedFields.size(); ++i)
            DBGridX1->Columns().Add(DesignedFields[i])->SetWidth(DesignedWidths[i]);
        Edit1 = new QLineEdit(TabSheets[2]);
        Edit1->setObjectName("Edit1");

        PropStorageX1 = new TPropStorageX(this);
        // In each entry <P> parts the path of the object from the name of its property.
        // <ForAllItems> covers every column and becomes one line per position in the listing,
        // __Item0 to __Item6. The entries stand in the order in which their lines appear in
        // DesignedListing.
        PropStorageX1->StoredProps = {
            "<P>.ActiveControl",
            "<P>.Height",
            "<P>.Left",
            "<P>.PixelsPerInch",
            "<P>.Top",
            "<P>.Width",
            "<P>.WindowState",
            "PageControl1.<P>.ActivePage",
            "PageControl1.TabSheet1.DBGridX1.<P>.Columns.ColumnsIndex",
            "PageControl1.TabSheet1.DBGridX1.<P>.Columns.<ForAllItems>.Width",
        };
        // OnFormDestroy is looked up when the component calls back, not when the form is built, so
        // a test can set it after construction.
        PropStorageX1->OnOwnerDestroy = [this](QObject*) {
            if (OnFormDestroy)
                OnFormDestroy();
        };
    }
    // The call has to be made in this body. The grid, the pages and the hooks are still alive here
    // and can be read for a last save, whereas the child widgets are deleted afterwards by the
    // QWidget destructor.
    ~TForm1() override { PropStorageX1->OwnerDestroying(); }

    // Names come in display order, and hidden columns are included: roundTrip hides PNo and still
    // finds it at position 2.
    QStringList FieldOrder() const {
        QStringList names;
        for (int i = 0; i < DBGridX1->Columns().Count(); ++i)
            names << DBGridX1->Columns()[i]->FieldName();
        return names;
    }
    QList<int> Widths() const {
        QList<int> widths;
        for (int i = 0; i < DBGridX1->Columns().Count(); ++i)
            widths << DBGridX1->Columns()[i]->Width();
        return widths;
    }
    TColumnX* Column(const QString& field) const {
        return DBGridX1->Columns().FindByFieldName(field);
    }

  protected:
    // The storage component has already loaded when this handler runs, as lifecycleHooks shows by
    // reading the active page from the hook. PlaceForm comes last so that it sees the position
    // kind the load has left: poScreenCenter without stored bounds, poDesigned with them.
    void showEvent(QShowEvent*) override {
        if (OnShowEvent)
            OnShowEvent();
        PlaceForm(this);
    }
    // A close event arrives accepted, so doing nothing lets the window close. A hook refuses by
    // calling ignore() on the event.
    void closeEvent(QCloseEvent* event) override {
        if (OnCloseEvent)
            OnCloseEvent(event);
    }
};

// QtTest calls init and cleanup around every test function and every data row, so each row has its
// own folder, settings file, manager and message list. A test method simulates one run of the
// program by creating a TForm1 in a block: showing it loads, closing or destroying it saves, and
// the next form in the same method is the next run.
class TestStorage : public QObject {
    Q_OBJECT
  private:
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<TIniPropStorageManX> manager;
    QString iniPath;
    // Error messages caught by the hook from init, in the order they were raised. An empty list
    // means that no box would have been shown.
    QStringList boxes;

    // The path and the manager are changed together because the tests read the file, and build the
    // expected error text, from iniPath. unwritableDirectory calls this a second time after init,
    // before it creates its form.
    void UseSettingsFile(const QString& path) {
        iniPath = path;
        manager = std::make_unique<TIniPropStorageManX>(path);
        SetDefaultPropStorageManager(manager.get());
    }
    // Waiting until the window is exposed matters because the tests read frame margins and outer
    // geometry right after this call.
    static bool Show(TForm1& form) {
        form.show();
        return QTest::qWaitForWindowExposed(&form);
    }
    // windowHandle() is null until the native window exists, so this may be called only after the
    // form has been shown.
    static QMargins Frame(const QWidget& form) { return form.windowHandle()->frameMargins(); }

    // The listing of a window with the given outer bounds and the designed grid.
    static QStringList DesignedListing(const QRect& outer, const QString& activeControl,
                                       const QString& state = "wsNormal",
                                       const QString& page = "TabSheet1") {
        QStringList lines = {"object Form1: TForm1"};
        if (!activeControl.isEmpty())
            lines << "  ActiveControl = " + activeControl;
        // The bounds are those of the whole window with its frame, matching frameGeometry() and
        // not geometry().
        lines << QStringLiteral("  Height = %1").arg(outer.height())
              << QStringLiteral("  Left = %1").arg(outer.left()) << "  PixelsPerInch = 96"
              << QStringLiteral("  Top = %1").arg(outer.top())
              << QStringLiteral("  Width = %1").arg(outer.width()) << "  WindowState = " + state
              << "  object PageControl1: TPageControl"
              << "    ActivePage = " + page << "    object TabSheet1: TTabSheet"
              << "      object DBGridX1: TDBGridX"
              << "        Columns.ColumnsIndex = "
                 "'\"VNo\",\"VName1\",\"PNo\",\"PDescription\",\"PCost\",\"IQty\",\"VPreferred\"'";
        // The item number is the display position of a column, not its identity. It matches
        // DesignedWidths here because the listing keeps the columns in the designed order.
        for (int i = 0; i < DesignedWidths.size(); ++i)
            lines << QStringLiteral("        Columns.__Item%1.Width = %2")
                         .arg(i)
                         .arg(DesignedWidths[i]);
        lines << "      end"
              << "    end"
              << "  end"
              << "end";
        return lines;
    }

  private slots:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        UseSettingsFile(dir->filePath("Velmar.Ini"));
        boxes.clear();
        // Without the hook an error would open a box that waits for a user and hang the test.
        TApplicationX::ErrorBoxHook = [this](const QString& m) { boxes << m; };
    }
    void cleanup() {
        // The default manager is a plain pointer to the object that manager owns. It is cleared
        // here because the next init replaces that object.
        SetDefaultPropStorageManager(nullptr);
        TApplicationX::ErrorBoxHook = nullptr;
    }

    // ---- The INI file

    // Only the lines of changed keys change; everything else keeps its bytes.
    void iniRewriteKeepsOtherBytes_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        // The section is found although its name is in lower case. Line0 is replaced in place,
        // line1 keeps its spelling and its missing quotes, Line2 goes, and Line3 is put after the
        // last key but before the blank line that parts the sections.
        QTest::newRow("section in the middle") << QByteArray(
                                                      "; settings\r\n[Other]\r\n  Name = x ; y "
                                                      "\r\n\r\n[tform1]\r\nLine0='a'\r\nline1=b\r\n"
                                                      "Line2=c\r\n\r\n[Last]\nk=v")
                                               << QByteArray(
                                                      "; settings\r\n[Other]\r\n  Name = x ; y "
                                                      "\r\n\r\n[tform1]\r\nLine0='A'\r\nline1=b\r"
                                                      "\nLine3='D'\r\n\r\n[Last]\nk=v");
        // The last line has no line end, so one must be added first. Otherwise the new section
        // header would be glued to k=v.
        QTest::newRow("no section, no final line end")
            << QByteArray("[Other]\r\nk=v")
            << QByteArray(
                   "[Other]\r\nk=v\r\n[TForm1]\r\nLine0='A'\r\n"
                   "Line3='D'\r\n");
        // New lines take the line end the file already uses. An empty file, as in the next row,
        // gets CRLF.
        QTest::newRow("LF file") << QByteArray("[Other]\nk=v\n")
                                 << QByteArray("[Other]\nk=v\n[TForm1]\nLine0='A'\nLine3='D'\n");
        QTest::newRow("empty file")
            << QByteArray() << QByteArray("[TForm1]\r\nLine0='A'\r\nLine3='D'\r\n");
        // The byte order mark in front of the header must neither hide the section nor get lost.
        // Line2, the one key there, is deleted, so the new keys follow the header directly.
        QTest::newRow("section last without line end")
            << QByteArray("\xEF\xBB\xBF[TForm1]\r\nLine2=c")
            << QByteArray("\xEF\xBB\xBF[TForm1]\r\nLine0='A'\r\nLine3='D'\r\n");
    }
    void iniRewriteKeepsOtherBytes() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        TIniFileX ini(iniPath);
        // The bytes are handed over directly, so no file exists before UpdateFile. What is
        // compared afterwards comes from that one write.
        ini.SetBytes(before);
        ini.WriteString("TForm1", "Line0", "'A'");
        ini.DeleteKey("TForm1", "Line2");
        ini.WriteString("TForm1", "Line3", "'D'");
        ini.UpdateFile();
        QCOMPARE(ReadFile(iniPath), after);
    }

    void iniReading() {
        // Blanks around the key and the value are dropped, but those inside the quotes stay, so
        // Line0 reads as ' x ' with its quotes. Of the two spellings of Line0 the first one wins.
        // The second section [a] has the same name in another case, and its Line1 is not merged
        // in.
        WriteFile(iniPath,
                  "[A]\r\n; Line0=comment\r\n Line0 =  ' x '  \r\nLINE0=second\r\nnoequals\r\n"
                  "=novalue\r\n[a]\r\nLine1=other\r\n");
        TIniFileX ini(iniPath);
        QVERIFY(ini.Load());
        QVERIFY(ini.SectionExists("a"));
        QCOMPARE(ini.ReadString("a", "line0"), std::optional<QString>("' x '"));
        QCOMPARE(ini.ReadSectionValues("A").size(), size_t(2));  // the first section only
        QVERIFY(!ini.ValueExists("A", "Line1"));
        QVERIFY(!ini.SectionExists("B"));
        TIniFileX missing(dir->filePath("none.ini"));
        QVERIFY(missing.Load());  // a missing file is an empty one
        // A path that exists but is no readable file is an error, unlike a missing file, which
        // loads as empty.
        TIniFileX directory(dir->path());
        QVERIFY(!directory.Load());
    }

    // ---- The listing

    void listingValues_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("kind");  // -1: not a value
        QTest::addColumn<QString>("text");
        QTest::newRow("integer") << "-12" << int(TListingValueX::Integer) << "-12";
        QTest::newRow("ident") << "wsMaximized" << int(TListingValueX::Ident) << "wsMaximized";
        QTest::newRow("string") << "'\"VNo\",\"PNo\"'" << int(TListingValueX::String)
                                << "\"VNo\",\"PNo\"";
        QTest::newRow("doubled quote") << "'it''s'" << int(TListingValueX::String) << "it's";
        QTest::newRow("empty string") << "''" << int(TListingValueX::String) << "";
        // A quote inside a string counts only when doubled, so this token is rejected as a whole
        // instead of being cut at the second quote.
        QTest::newRow("lone quote") << "'it's'" << -1 << "";
        QTest::newRow("open string") << "'abc" << -1 << "";
        QTest::newRow("garbage") << "12abc" << -1 << "";
        QTest::newRow("huge integer") << "99999999999999999999" << -1 << "";
    }
    void listingValues() {
        QFETCH(QString, token);
        QFETCH(int, kind);
        QFETCH(QString, text);
        const auto value = TListingValueX::Parse(token);
        // A kind of -1 means that no value is expected. The return below is needed because the
        // later checks read through the optional.
        QCOMPARE(value.has_value(), kind >= 0);
        if (!value)
            return;
        QCOMPARE(int(value->kind), kind);
        QCOMPARE(value->text, text);
        // Parsing and writing must be exact inverses, or a value would change with every load and
        // save.
        QCOMPARE(value->Token(), token);  // writes back the same
    }

    void listingParser() {
        // Three properties survive: Left, ActivePage and Width. "bad value" is no token, so Top is
        // dropped without ending the parse. The inner end takes the path back from Form1, P to
        // Form1, which is why Width belongs to the form again, and Height comes after the outer
        // end and is ignored.
        const QStringList lines = {
            "object Form1: TForm1",  "  Left = 10", "  Top = bad value", "  object P: TPageControl",
            "    ActivePage = Tab2", "  end",       "  Width = 30",      "end",
            "  Height = 1"};
        const TParsedListingX parsed = ParseListing(lines);
        QVERIFY(parsed.complete);
        QCOMPARE(parsed.props.size(), size_t(3));  // the bad value skipped; nothing after the end
        QCOMPARE(parsed.props[1].path, QStringList({"Form1", "P"}));
        QCOMPARE(parsed.props[1].name, QString("ActivePage"));
        QCOMPARE(parsed.props[2].path, QStringList({"Form1"}));

        // A line that is neither a property, an object nor an end stops the parse. Left, read
        // before it, is kept, Top after it is not, and complete stays false.
        const TParsedListingX cut = ParseListing(
            {"object Form1: TForm1", "  Left = 10", "this is no listing", "  Top = 5"});
        QVERIFY(!cut.complete);
        QCOMPARE(cut.props.size(), size_t(1));
    }

    // ---- The storage component

    // First run: centred at the designed size on the first page; closing
    // writes the 24 keys.
    void firstRunWritesTheDesignedSection() {
        TForm1 form;
        QVERIFY(Show(form));
        const QMargins frame = Frame(form);
        // The designed 688 by 515 is the inner size. The frame margins are added first because
        // both the centring and the stored bounds use the outer size.
        const QSize outer = QSize(688, 515).grownBy(frame);
        const QRect screen = form.screen()->geometry();
        const QRect expected(
            QPoint((screen.width() - outer.width()) / 2, (screen.height() - outer.height()) / 2),
            outer);
        QCOMPARE(form.frameGeometry(), expected);
        QCOMPARE(form.PageControl1->currentIndex(), 0);
        // Focus is set by hand so that the ActiveControl line of the expected listing is certain.
        form.DBGridX1->setFocus();
        QVERIFY(form.close());
        QCOMPARE(ReadFile(iniPath), Section(DesignedListing(expected, "DBGridX1")));
        QCOMPARE(Keys(iniPath), KeyNames(24));
    }

    // The focused control: its name, "nil" without one, left out for a
    // control without a name of its own; Qt's inner parts count as their control.
    void activeControlLine_data() {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("expected");
        QTest::newRow("grid") << "grid"
                              << "DBGridX1";
        QTest::newRow("page control tab bar") << "tabbar"
                                              << "PageControl1";
        QTest::newRow("nothing") << "none"
                                 << "nil";
        QTest::newRow("cell editor") << "unnamed"
                                     << "";
    }
    void activeControlLine() {
        QFETCH(QString, focus);
        QFETCH(QString, expected);
        TForm1 form;
        // This editor has no object name. It sits inside the named grid, yet the line is left out
        // rather than naming the grid, while the tab bar, an inner part of the tab widget, counts
        // as PageControl1.
        auto* cellEditor = new QLineEdit(form.DBGridX1->viewport());
        QVERIFY(Show(form));
        if (focus == "grid")
            form.DBGridX1->setFocus();
        else if (focus == "tabbar")
            form.PageControl1->tabBar()->setFocus();
        else if (focus == "unnamed")
            cellEditor->setFocus();
        else if (QWidget* f = form.focusWidget())
            f->clearFocus();
        // The bounds are taken while the window is still shown, so the expected listing does not
        // depend on what closing does to the geometry.
        const QRect outer = form.frameGeometry();
        QVERIFY(form.close());
        const QStringList lines = DesignedListing(outer, expected);
        QCOMPARE(ReadFile(iniPath), Section(lines));
        QCOMPARE(Keys(iniPath).size(), expected.isEmpty() ? 23 : 24);
    }

    // Reordered, resized and partly hidden columns, the third page, closed
    // maximized: the next run is the same, and restoring gives the bounds
    // from before maximizing.
    void roundTrip() {
        QRect normalBounds;
        QStringList order;
        QList<int> widths;
        {
            TForm1 form;
            QVERIFY(Show(form));
            form.move(37, 21);
            form.resize(600, 430);
            // One turn of the event loop lets the move and the resize settle before the outer
            // bounds are noted.
            QTest::qWait(1);
            normalBounds = form.frameGeometry();
            // The moves happen one after the other. PCost goes to the front, which shifts VNo to 1
            // and VName1 to 2; then VName1 goes to position 6 and the columns behind it close up.
            // The result is PCost, VNo, PNo, PDescription, IQty, VPreferred, VName1.
            form.Column("PCost")->SetIndex(0);
            form.Column("VName1")->SetIndex(6);
            form.Column("IQty")->SetWidth(91);
            form.Column("VNo")->SetWidth(33);
            form.Column("PNo")->SetVisible(false);
            form.PageControl1->setCurrentIndex(2);
            form.Edit1->setFocus();
            form.showMaximized();
            QTRY_VERIFY(form.isMaximized());
            // Order and widths are read after maximizing and just before closing, so they are the
            // values the save sees, whatever auto-fit has made of the widths in the wider window.
            order = form.FieldOrder();
            widths = form.Widths();
            QVERIFY(form.close());
        }
        QCOMPARE(order, QStringList({"PCost", "VNo", "PNo", "PDescription", "IQty", "VPreferred",
                                     "VName1"}));
        TForm1 form;
        QVERIFY(Show(form));
        QVERIFY(form.isMaximized());
        QCOMPARE(FormPosition(&form), poDesigned);
        QCOMPARE(form.PageControl1->currentWidget()->objectName(), QString("TabSheet3"));
        QCOMPARE(form.FieldOrder(), order);
        QCOMPARE(form.Widths(), widths);
        // Visibility is not among the stored properties, so the column hidden in the first run is
        // shown again, at its stored position and width.
        QVERIFY(form.Column("PNo")->Visible());
        QCOMPARE(form.focusWidget(), form.Edit1);
        // The window opened maximized, so this is the first time the normal bounds are used. They
        // must be those noted before maximizing, not the size of the screen.
        form.showNormal();
        QTRY_COMPARE(form.frameGeometry(), normalBounds);
        QCOMPARE(form.normalGeometry(), normalBounds.marginsRemoved(Frame(form)));
    }

    // Bounds written at another resolution are scaled (multiply, then
    // divide, rounded); the centred placement gives way to stored ones.
    void scalesByPixelsPerInch_data() {
        QTest::addColumn<int>("ppi");
        QTest::addColumn<QRect>("stored");
        QTest::addColumn<QRect>("expected");
        // The stored value is multiplied by 96 and divided by 120: 126 gives 100.8 and so 101, and
        // 751 gives 600.8 and so 601. Cutting off the fraction would give 100 and 600, and
        // dividing 96 by 120 first in whole numbers would give 0.
        QTest::newRow("120 to 96") << 120 << QRect(126, 100, 1000, 751) << QRect(101, 80, 800, 601);
        QTest::newRow("96") << 96 << QRect(126, 100, 500, 400) << QRect(126, 100, 500, 400);
        QTest::newRow("144 to 96") << 144 << QRect(30, 300, 900, 600) << QRect(20, 200, 600, 400);
        // A resolution of zero must not be divided by, so the bounds are taken as they stand.
        QTest::newRow("zero: unscaled") << 0 << QRect(50, 60, 500, 400) << QRect(50, 60, 500, 400);
    }
    void scalesByPixelsPerInch() {
        QFETCH(int, ppi);
        QFETCH(QRect, stored);
        QFETCH(QRect, expected);
        QStringList lines = DesignedListing(stored, "DBGridX1");
        lines.replaceInStrings("PixelsPerInch = 96", QStringLiteral("PixelsPerInch = %1").arg(ppi));
        WriteFile(iniPath, Section(lines));
        TForm1 form;
        QVERIFY(Show(form));
        QCOMPARE(form.frameGeometry(), expected);
        QVERIFY(!form.isMaximized());
    }

    // A window manager gives the frame only after the window is first mapped,
    // so the stored bounds are applied without it and put right when the
    // frame comes. A frameless first showing stands in for that here. The
    // window must land on the stored bounds, and a window closed maximized
    // before it was ever restored must write them back unchanged.
    void boundsWaitForTheFrame_data() {
        QTest::addColumn<QString>("state");
        QTest::newRow("normal") << "wsNormal";
        QTest::newRow("maximized") << "wsMaximized";
    }
    void boundsWaitForTheFrame() {
        QFETCH(QString, state);
        const QRect stored(120, 90, 600, 450);
        WriteFile(iniPath, Section(DesignedListing(stored, "DBGridX1", state)));
        {
            TForm1 form;
            // Without a frame the margins are zero, so the stored outer bounds cannot yet be
            // turned into the right inner ones.
            form.setWindowFlag(Qt::FramelessWindowHint);
            QVERIFY(Show(form));
            QVERIFY(Frame(form).isNull());
            // The frame arrives; showing again must not load again.
            form.PropStorageX1->Active = false;
            form.setWindowFlag(Qt::FramelessWindowHint, false);
            form.hide();
            // The native window is destroyed so that showing the form again creates a new one,
            // this time with a frame.
            form.windowHandle()->destroy();
            QVERIFY(Show(form));
            // The component is switched on again before closing, because the close has to save.
            form.PropStorageX1->Active = true;
            QVERIFY(!Frame(form).isNull());
            QCOMPARE(form.isMaximized(), state == "wsMaximized");
            // A maximized window has no normal bounds on screen to compare. That row is decided by
            // the file comparison after the close.
            if (!form.isMaximized())
                QTRY_COMPARE(form.frameGeometry(), stored);
            QVERIFY(form.close());
        }
        QCOMPARE(ReadFile(iniPath), Section(DesignedListing(stored, "DBGridX1", state)));
    }

    // An older, longer listing (13 columns: 30 keys) shrinks to the 24 keys;
    // the sections around it keep their bytes.
    void staleKeysAreDeleted() {
        const QByteArray before = "; kept as it is\r\n[Before]\r\nA = 1\r\n\r\n";
        // The blank line in front belongs to this text, and the LF among the CRLF lines is
        // deliberate: the bytes after the section must come back untouched, mixed line ends
        // included.
        const QByteArray after = "\r\n[After]\nB=2\n ; trailing comment";
        QStringList old = DesignedListing(QRect(10, 20, 600, 400), "DBGridX1");
        // Index 20 lies just behind the seven width lines and before the first end, so the extra
        // items fall inside the grid object. Each is inserted at the same index, so they stand in
        // the order 12 down to 7. Items without a column must leave the seven real widths alone.
        for (int i = 7; i < 13; ++i)
            old.insert(20, QStringLiteral("        Columns.__Item%1.Width = 70").arg(i));
        QCOMPARE(old.size(), 30);
        WriteFile(iniPath, before + Section(old) + after);
        {
            TForm1 form;
            QVERIFY(Show(form));
            QCOMPARE(form.Widths(), DesignedWidths);
            QVERIFY(form.close());
        }
        const QByteArray bytes = ReadFile(iniPath);
        QVERIFY(bytes.startsWith(before + "[TForm1]\r\nLine0="));
        QVERIFY(bytes.endsWith("Line23='end'\r\n" + after));
        QCOMPARE(Keys(iniPath), KeyNames(24));
        QCOMPARE(Keys(iniPath, "Before"), QStringList({"A"}));
    }

    // Names without a column are skipped (and so is a different letter
    // case); the rest still go to their positions; widths follow positions.
    void columnsIndexNamingMissingField() {
        QStringList lines = DesignedListing(QRect(10, 20, 600, 400), "DBGridX1");
        lines.replaceInStrings(
            QRegularExpression("ColumnsIndex = .*"),
            "ColumnsIndex = '\"VPreferred\",\"Bogus\",VNo,\"vname1\",,\"PCost\"'");
        // Item 0 is the width of whatever column ends up first, so 77 must land on VPreferred and
        // not on VNo. The widths therefore have to be applied after the moves.
        lines.replaceInStrings("__Item0.Width = 64", "__Item0.Width = 77");
        WriteFile(iniPath, Section(lines));
        TForm1 form;
        QVERIFY(Show(form));
        QCOMPARE(form.FieldOrder(), QStringList({"VPreferred", "VName1", "VNo", "PNo",
                                                 "PDescription", "PCost", "IQty"}));
        QCOMPARE(form.Column("VPreferred")->Width(), 77);
    }

    // Nothing read from a damaged file stops the start-up; what can be read
    // is applied, and the next close writes a sound file again.
    void damagedFileDoesNotStopStartUp_data() {
        const QRect b(40, 50, 500, 400);
        const QStringList good = DesignedListing(b, "Edit1", "wsNormal", "TabSheet2");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QPoint>("pos");  // (-1,-1): centred
        QTest::addColumn<QSize>("size");  // invalid: the designed size
        QTest::addColumn<QString>("page");
        const QPoint centred(-1, -1);
        // The length is given because the data begins with a zero byte, which would otherwise end
        // the text at once.
        QTest::newRow("binary") << QByteArray("\x00\xFF[TForm1\x01\r\n\x80\x81=\x00", 14) << centred
                                << QSize() << "TabSheet1";
        QTest::newRow("not a listing")
            << QByteArray("[TForm1]\r\nLine0=hello world\r\nLine1='  Left = 5'\r\n") << centred
            << QSize() << "TabSheet1";
        // The first 12 lines stop right after the grid's object line: no grid property and no end.
        // What came before the cut, the bounds and the page, still applies.
        QTest::newRow("cut short")
            << Section(good.mid(0, 12)) << b.topLeft() << b.size() << "TabSheet2";
        // Line1 holds the active control. Renamed to Line99 it leaves a hole in the numbering, and
        // the lines after the hole must still be read.
        QTest::newRow("gap in the keys")
            << Section(good).replace("Line1=", "Line99=") << b.topLeft() << b.size() << "TabSheet2";
        QStringList bad = good;
        bad.replaceInStrings("Width = 500", "Width = -5")
            .replaceInStrings("Height = 400", "Height = 'abc'")
            .replaceInStrings("WindowState = wsNormal", "WindowState = wsWeird")
            .replaceInStrings("ActivePage = TabSheet2", "ActivePage = TabSheet9")
            .replaceInStrings("ActiveControl = Edit1", "ActiveControl = Nobody")
            .replaceInStrings("PixelsPerInch = 96", "PixelsPerInch = 0")
            .replaceInStrings(QRegularExpression("ColumnsIndex = .*"), "ColumnsIndex = 12")
            .replaceInStrings("__Item6.Width = 60", "__Item99.Width = 5");
        // The inserts are counted on the list as it stands at that moment. The bad Item1 width and
        // the huge Left come before the good lines for the same properties, so the good ones must
        // still take effect. The unknown object with its own Width = 3 lands among the form's
        // properties, and that width must not be given to the form.
        bad.insert(13, "        Columns.__Item1.Width = -3");
        bad.insert(3, "  Left = 99999999999999");
        bad.insert(3, "  NoSuchProperty = 1");
        bad.insert(9, "  object NoSuchControl: TPanel");
        bad.insert(10, "    Width = 3");
        bad.insert(11, "  end");
        // Left and Top are sound and are applied, while the width and height are impossible, so
        // the size stays as designed. The unknown page leaves the first one active.
        QTest::newRow("impossible values") << Section(bad) << b.topLeft() << QSize() << "TabSheet1";
    }
    void damagedFileDoesNotStopStartUp() {
        QFETCH(QByteArray, bytes);
        QFETCH(QPoint, pos);
        QFETCH(QSize, size);
        QFETCH(QString, page);
        WriteFile(iniPath, bytes);
        {
            TForm1 form;
            QVERIFY(Show(form));
            QVERIFY(form.isVisible());
            const QSize designed = QSize(688, 515).grownBy(Frame(form));
            QCOMPARE(form.frameGeometry().size(), size.isValid() ? size : designed);
            if (pos == QPoint(-1, -1)) {
                QCOMPARE(FormPosition(&form), poScreenCenter);
            } else {
                QCOMPARE(form.frameGeometry().topLeft(), pos);
                QCOMPARE(FormPosition(&form), poDesigned);
            }
            QCOMPARE(form.PageControl1->currentWidget()->objectName(), page);
            QCOMPARE(form.FieldOrder(), DesignedFields);
            QCOMPARE(form.Widths(), DesignedWidths);
            QVERIFY(form.close());
        }
        QVERIFY(boxes.isEmpty());
        // The new listing has 24 keys, or 23 when the focused control has no name and its line is
        // left out.
        QVERIFY(Keys(iniPath).size() >= 23);
        TForm1 again;
        QVERIFY(Show(again));
        QCOMPARE(again.PageControl1->currentWidget()->objectName(), page);
    }

    // A settings file that cannot be written: the message on close, the
    // window still closes, the destroy hook tries once more before
    // FormDestroy, and nothing is left behind.
    void unwritableDirectory_data() {
        QTest::addColumn<QString>("where");
        QTest::newRow("missing directory") << "missing/Velmar.Ini";
        QTest::newRow("directory is a file") << "plain.txt/Velmar.Ini";
        // Here the settings path itself is a folder. It contains another folder, so it is not
        // empty and cannot simply be replaced by a file.
        QTest::newRow("settings path is a directory") << "sub";
    }
    void unwritableDirectory() {
        QFETCH(QString, where);
        WriteFile(dir->filePath("plain.txt"), "not a directory");
        QVERIFY(QDir(dir->path()).mkpath("sub/keep"));
        UseSettingsFile(dir->filePath(where));
        const QString message = "Unable to write to " + iniPath;
        // The value -1 would show that the destroy handler never ran, which a count of 0 boxes
        // could not.
        int boxesAtFormDestroy = -1;
        {
            TForm1 form;
            form.OnFormDestroy = [&] { boxesAtFormDestroy = boxes.size(); };
            QVERIFY(Show(form));
            QVERIFY(form.close());
            QVERIFY(!form.isVisible());
            QCOMPARE(boxes, QStringList({message}));
        }
        // The first message comes from the save on close, the second from the retry in the
        // destructor. As two boxes are already counted in FormDestroy, the retry ran before that
        // handler.
        QCOMPARE(boxes, QStringList({message, message}));
        QCOMPARE(boxesAtFormDestroy, 2);
        QVERIFY(QFileInfo(dir->filePath("plain.txt")).isFile());
        QVERIFY(QFileInfo(dir->filePath("sub/keep")).isDir());
    }

    // A save that the disk takes only in part (a full disk) is a failed
    // save: the message as for any other, and the old file byte for byte.
    void fullDiskKeepsTheOldFile() {
        QByteArray old;
        // The 80 sections come to more than 3000 bytes, so the limit of 1000 set below breaks the
        // write off in the middle and not at its start.
        for (int i = 0; i < 80; ++i)
            old += QStringLiteral("[User%1]\r\nKey=a value of the user's own\r\n").arg(i).toUtf8();
        old += Section(DesignedListing(QRect(40, 50, 500, 400), "DBGridX1"));
        WriteFile(iniPath, old);
        {
            TForm1 form;
            QVERIFY(Show(form));
            form.PageControl1->setCurrentIndex(2);  // a change that must be saved
            TCheckedFile::SetWriteLimitForTesting(1000);
            QVERIFY(form.close());
            // The form is destroyed at the end of this block and tries to save again. With a limit
            // of 0 that attempt fails too, which accounts for the second message.
            TCheckedFile::SetWriteLimitForTesting(0);
        }
        // The limit is shared by the whole program, so it has to be lifted again or later tests
        // could not write their files.
        TCheckedFile::SetWriteLimitForTesting(-1);
        const QString message = "Unable to write to " + iniPath;
        QCOMPARE(boxes, QStringList({message, message}));
        QCOMPARE(ReadFile(iniPath), old);
        // Hidden files are listed as well, so a temporary file left by the failed saves would be
        // noticed.
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList({"Velmar.Ini"}));
    }

    // Impossible bounds and resolutions are ignored; a window whose title
    // bar would lie off every screen is centred; nothing overflows (the
    // sanitizer build watches) and the next save writes possible values.
    void impossibleWindowValues_data() {
        QTest::addColumn<QStringList>("props");
        const int big = 2147483647;
        // With these values a sum such as left plus width no longer fits into an int, so the
        // bounds must be checked before any such arithmetic.
        QTest::newRow("largest values")
            << QStringList{QString("Left = %1").arg(big), QString("Top = %1").arg(big),
                           QString("Width = %1").arg(big), QString("Height = %1").arg(big)};
        QTest::newRow("smallest values")
            << QStringList{QString("Left = -%1").arg(big), QString("Top = -%1").arg(big),
                           QString("Width = -%1").arg(big), QString("Height = -%1").arg(big)};
        // Scaled from 1 to 96 pixels per inch, a width of 500 would become 48000, far more than a
        // desktop holds.
        QTest::newRow("one pixel per inch") << QStringList{"Left = 40", "Top = 50", "Width = 500",
                                                           "Height = 400", "PixelsPerInch = 1"};
        QTest::newRow("title bar above the screen")
            << QStringList{"Left = -5000", "Top = -5000", "Width = 500", "Height = 400"};
        QTest::newRow("right of every screen")
            << QStringList{"Left = 100000", "Top = 10", "Width = 500", "Height = 400"};
        QTest::newRow("larger than the desktop")
            << QStringList{"Left = 0", "Top = 0", "Width = 100000", "Height = 100000"};
    }
    void impossibleWindowValues() {
        QFETCH(QStringList, props);
        // The listing holds just the properties of the row. All others are absent, so the form
        // keeps its designed values for them.
        QStringList listing{"object Form1: TForm1"};
        for (const QString& p : props)
            listing << "  " + p;
        listing << "end";
        WriteFile(iniPath, Section(listing));
        QRect desktop;
        for (const QScreen* screen : QGuiApplication::screens())
            desktop |= screen->geometry();
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        {
            TForm1 form;
            QVERIFY(Show(form));
            const QRect outer = form.frameGeometry();
            QVERIFY2(outer.width() <= desktop.width() && outer.height() <= desktop.height(),
                     qPrintable(QString("%1 x %2").arg(outer.width()).arg(outer.height())));
            // The strip is one pixel high along the top edge of the window. If it meets the
            // available area the user can reach the title bar; testing the whole window would also
            // accept one whose top lies above the screen.
            QVERIFY(available.intersects(QRect(outer.topLeft(), QSize(outer.width(), 1))));
            QVERIFY(form.close());
        }
        QVERIFY(boxes.isEmpty());
        // What was saved starts the next run at the same possible place.
        TForm1 again;
        QVERIFY(Show(again));
        QVERIFY(available.intersects(again.frameGeometry()));
    }

    // Thousands of junk keys in the section: the listing still applies, and
    // the next save leaves exactly the keys of the new listing. The section
    // is read and written in one pass each (it once took minutes).
    void manyKeysInTheSection() {
        QByteArray bytes =
            Section(DesignedListing(QRect(40, 50, 500, 400), "DBGridX1", "wsNormal", "TabSheet3"));
        // This adds 40000 keys, Line24 to Line40023. They follow the outer end of the listing, so
        // they do not disturb what is applied, but the next save has to delete each of them.
        for (int k = 24; k < 40024; ++k)
            bytes += QStringLiteral("Line%1=''\r\n").arg(k).toUtf8();
        // Line30 now occurs twice in different letter case. Deleting a stale key must remove both
        // entries, or the check against KeyNames(24) fails.
        bytes += "line30=a second entry of a stale key\r\n[After]\r\nKept=1\r\n";
        WriteFile(iniPath, bytes);
        {
            TForm1 form;
            QVERIFY(Show(form));
            QCOMPARE(form.PageControl1->currentWidget()->objectName(), QString("TabSheet3"));
            QVERIFY(form.close());
        }
        QCOMPARE(Keys(iniPath), KeyNames(24));
        QCOMPARE(Keys(iniPath, "After"), QStringList({"Kept"}));
    }

    // Load before the window's own show handler; the window's close handler
    // first, and a refused close saves nothing; the destroy hook saves only
    // what no save has covered since the last load.
    void lifecycleHooks() {
        WriteFile(iniPath, Section(DesignedListing(QRect(40, 50, 500, 400), "DBGridX1", "wsNormal",
                                                   "TabSheet4")));
        {
            TForm1 form;
            QString pageInShowHandler;
            form.OnShowEvent = [&] {
                pageInShowHandler = form.PageControl1->currentWidget()->objectName();
            };
            bool refuse = true;
            QByteArray fileInCloseHandler;
            form.OnCloseEvent = [&](QCloseEvent* e) {
                // This reads the file at the moment the handler runs. The file has been removed
                // before, so an empty result on the accepted close proves that the save had not
                // yet happened.
                fileInCloseHandler = ReadFile(iniPath);
                if (refuse)
                    e->ignore();
            };
            QVERIFY(Show(form));
            QCOMPARE(pageInShowHandler, QString("TabSheet4"));
            QVERIFY(!form.PropStorageX1->Saved());
            // With the file gone, its mere presence later shows that something was saved. The same
            // trick is used before each of the following steps.
            QFile::remove(iniPath);
            QVERIFY(!form.close());
            QVERIFY(form.isVisible());
            QVERIFY(!QFile::exists(iniPath));  // refused: not saved
            refuse = false;
            form.PageControl1->setCurrentIndex(1);
            QVERIFY(form.close());
            QVERIFY(fileInCloseHandler.isEmpty());  // the handler ran before the save
            QVERIFY(form.PropStorageX1->Saved());
            QVERIFY(ReadFile(iniPath).contains("ActivePage = TabSheet2"));
            QFile::remove(iniPath);
        }
        // The destructor has run by now. Had it saved again, the file removed after the close
        // would be back.
        QVERIFY(!QFile::exists(iniPath));  // saved on close: destroy writes nothing

        {
            TForm1 form;  // shown, then destroyed without closing
            QVERIFY(Show(form));
            form.PageControl1->setCurrentIndex(4);
        }
        // Index 4 is TabSheet5. The form was loaded but not saved since, so destroying it has to
        // write the file.
        QVERIFY(ReadFile(iniPath).contains("ActivePage = TabSheet5"));

        QFile::remove(iniPath);
        {
            TForm1 form;  // never shown: nothing was loaded, so nothing to save
        }
        // Saving here would have stored the state of a window the user had not seen.
        QVERIFY(!QFile::exists(iniPath));
        QVERIFY(boxes.isEmpty());
    }
};

// The application object is made here and not by QTEST_MAIN because the forms need a
// TApplicationX. It must exist before the first widget and outlive the tests.
int main(int argc, char** argv) {
    TApplicationX app(argc, argv);
    TestStorage test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_storage.moc"
