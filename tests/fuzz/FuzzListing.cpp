// Any stored listing applied to the real main window over the sample
// database: the window stays reachable, its size possible on this desktop,
// and what it writes afterwards reads back to the same listing.
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <memory>

#include "data/DM1.h"
#include "platform/storage/TObjectListingX.h"
#include "platform/storage/TPropStorageX.h"
#include "tests/TestDb.h"
#include "tests/fuzz/FuzzTargets.h"
#include "ui/Unit1.h"

namespace {

// Resets the window to the listing it had when first shown, lays the input's lines over it, lets
// Qt settle, and then checks the geometry and the written listing. SetUp builds the data module
// and the form once and keeps that first listing in designed, which every Run starts from. The
// functions share one harness pointer, so Run needs SetUp before it, and TearDown clears the
// pointer and the globals DataModule1 and Form1.
struct THarness {
    TTestDb db;
    std::unique_ptr<TDataModule1> dm;
    std::unique_ptr<TForm1> form;
    QStringList designed;
};
THarness* harness = nullptr;

void SetUp() {
    if (harness)
        return;
    harness = new THarness;
    harness->dm = std::make_unique<TDataModule1>();
    DataModule1 = harness->dm.get();
    harness->form = std::make_unique<TForm1>();
    Form1 = harness->form.get();
    harness->form->PropStorageX1->Active = false;  // no settings file of its own
    harness->form->show();
    // Events queued by show() are handled first, so that designed records the window as it stands
    // once shown.
    QCoreApplication::processEvents();
    harness->designed = harness->form->PropStorageX1->Listing();
}

void TearDown() {
    if (!harness)
        return;
    // The form goes while DataModule1 still points to a live module, then the module, and the
    // database last with the harness.
    harness->form.reset();
    Form1 = nullptr;
    harness->dm.reset();
    DataModule1 = nullptr;
    delete harness;
    harness = nullptr;
}

QString Reachable(const QWidget* form) {
    const QRect outer = form->frameGeometry();
    QRect desktop;
    // Uniting with the null rectangle gives the other one, so the result bounds all screens: two
    // of 1000 side by side allow a width of 2000.
    for (const QScreen* screen : QGuiApplication::screens())
        desktop |= screen->geometry();
    if (outer.width() > desktop.width() || outer.height() > desktop.height())
        return QStringLiteral("a window of %1 x %2 on a desktop of %3 x %4")
            .arg(outer.width())
            .arg(outer.height())
            .arg(desktop.width())
            .arg(desktop.height());
    // The top edge, where the title bar is, lies on a screen.
    const QRect titleBar(outer.left(), outer.top(), outer.width(), 1);
    // One shared pixel is enough: a window at left -100 and 101 wide still reaches x 0.
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->availableGeometry().intersects(titleBar))
            return {};
    return QStringLiteral("the title bar is off every screen at %1,%2")
        .arg(outer.left())
        .arg(outer.top());
}

QString Run(const std::uint8_t* data, std::size_t size) {
    TForm1* form = harness->form.get();
    TPropStorageX* storage = form->PropStorageX1;
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        // The previous input may have left the window maximized or minimized.
        form->setWindowState(Qt::WindowNoState);
        storage->ApplyListing(harness->designed);
        storage->ApplyListing(text.split(QLatin1Char('\n')));
        QCoreApplication::processEvents();
    } catch (...) {
        return QStringLiteral("applying the listing raised an exception");
    }
    // The geometry is judged in the normal state only; a maximized or minimized window skips this
    // check.
    if (form->windowState() == Qt::WindowNoState) {
        if (const QString problem = Reachable(form); !problem.isEmpty())
            return problem;
    }
    const QStringList written = storage->Listing();
    const TParsedListingX parsed = ParseListing(written);
    if (!parsed.complete)
        return QStringLiteral("the window wrote a listing it cannot read");
    storage->ApplyListing(written);
    QCoreApplication::processEvents();
    if (storage->Listing() != written)
        return QStringLiteral("the written listing does not apply to the same state");
    return {};
}

}  // namespace

const TFuzzTarget FuzzListing{"listing", SetUp, TearDown, Run};
