#pragma once
// The storage component of a window: keeps the window's stored properties
// (its bounds, state, resolution and focused control, and properties of
// components below it) in a storage manager between runs.
//
// Stored properties are named as "<path>.<P>.<property path>": the path is
// the chain of component names below the window (empty for the window
// itself), "<ForAllItems>" stands for every item of a collection:
//   "<P>.Height", "PageControl1.<P>.ActivePage",
//   "PageControl1.TabSheet1.DBGridX1.<P>.Columns.<ForAllItems>.Width"
// Window properties: ActiveControl, Height, Left, PixelsPerInch, Top, Width,
// WindowState. Left, Top, Width and Height are the outer bounds, frame
// included (frameGeometry); for a maximized or minimized window they are
// those of its restored position (normalGeometry with the frame added).
//
// Lifecycle hooks, installed on the owner window when the component is
// created (an event filter):
//  - show: Load, then the window's own show handler (its showEvent) runs;
//  - close: the window's own close handler (its closeEvent) runs first;
//    when it accepts and the window has a live native window, Save. A failed
//    save is reported in the standard error box and the window still closes;
//  - destroy: C++ gives no hook into a derived window's destruction before
//    its members are gone, so the window's destructor must call
//    OwnerDestroying() first thing. It saves once more when the window was
//    loaded and no save has succeeded since, then runs OnOwnerDestroy (the
//    window's FormDestroy). A failed save is reported again.
// Each load clears the "saved" mark, each successful save sets it.
// The close hook hands the close event to the window itself, so event
// filters installed on the window before this component do not see it.
//
// Stored Left or Top switch a centred window (TFormPosition) to its own
// bounds; a centred window calls PlaceForm from its showEvent, which runs
// after the load.
//
//   PropStorageX1 = new TPropStorageX(this);
//   PropStorageX1->StoredProps = {...};
//   PropStorageX1->OnOwnerDestroy = [this](QObject* sender) { FormDestroy(sender); };
//   TForm1::~TForm1() { PropStorageX1->OwnerDestroying(); }
#include <QMargins>
#include <QObject>
#include <QRect>
#include <QStringList>
#include <optional>

#include "platform/ui/Events.h"

class QWidget;
class TPropStorageManX;
struct TListingValueX;

class TPropStorageX : public QObject {
    Q_OBJECT
  public:
    // owner: the window whose properties are kept (a top-level widget);
    // also the component's parent.
    explicit TPropStorageX(QWidget* owner);
    ~TPropStorageX() override;

    QWidget* Owner() const { return owner_; }

    bool Active = true;  // the hooks load and save only when active
    QStringList StoredProps;
    QString Section;                             // empty: the owner's class name
    TPropStorageManX* StorageManager = nullptr;  // null: the default manager

    QString SectionName() const;
    TPropStorageManX* Manager() const;

    // Reads the section and applies it. Never throws: an unreadable file or
    // a damaged listing leaves the window with what was applied so far.
    void Load();
    // Collects the stored properties and writes them; throws Exception when
    // the manager cannot write.
    void Save();
    bool Saved() const { return saved_; }

    // The listing Save writes, and the applying half of Load.
    QStringList Listing() const;
    void ApplyListing(const QStringList& lines);

    // The window's destroy hook; see above. Runs once.
    void OwnerDestroying();

    TNotifyEvent OnBeforeLoad, OnAfterLoad, OnBeforeSave, OnAfterSave;
    TNotifyEvent OnOwnerDestroy;  // the window's own destroy handler

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct WindowProps;
    std::optional<QString> ActiveControlName() const;
    QMargins FrameMargins() const;
    QRect OuterBounds() const;
    int CurrentPixelsPerInch() const;
    bool GatherWindowProp(WindowProps& props, const QString& name, const TListingValueX& value);
    void ApplyWindowProps(const WindowProps& props);
    void CloseQuery(QEvent* event);
    void SettlePendingBounds();

    QWidget* owner_;
    bool loaded_ = false;
    bool saved_ = false;
    bool inClose_ = false;
    bool destroyed_ = false;
    // Frame margins last seen on the restored window: a maximized window may
    // lose its frame.
    mutable QMargins normalMargins_;
    // Stored outer bounds still to be set once the window manager has given
    // the frame (zero margins when the bounds were applied).
    QRect pendingOuter_;
};
