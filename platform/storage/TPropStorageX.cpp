#include "platform/storage/TPropStorageX.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScopedValueRollback>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "platform/core/MulDiv.h"
#include "platform/storage/StoredPropsX.h"
#include "platform/storage/TObjectListingX.h"
#include "platform/storage/TPropStorageManX.h"
#include "platform/ui/TApplicationX.h"
#include "platform/ui/TFormPosition.h"

namespace {

constexpr Qt::WindowStates SizeStates =
    Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;

QString WindowStateName(Qt::WindowStates state) {
    if (state & Qt::WindowMinimized)
        return QStringLiteral("wsMinimized");
    if (state & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return QStringLiteral("wsMaximized");
    return QStringLiteral("wsNormal");
}

std::optional<Qt::WindowState> WindowStateFromName(const QString& name) {
    if (name == QLatin1String("wsNormal"))
        return Qt::WindowNoState;
    if (name == QLatin1String("wsMaximized"))
        return Qt::WindowMaximized;
    if (name == QLatin1String("wsMinimized"))
        return Qt::WindowMinimized;
    return std::nullopt;
}

// Stored values beyond these are no window's, whatever the screen: they are
// ignored, so that no arithmetic on them can overflow.
constexpr int CoordinateLimit = 1 << 24;
constexpr int MinPixelsPerInch = 24, MaxPixelsPerInch = 1200;
// The part of the title bar that must lie on a screen to be grabbed.
constexpr int GrabbableWidth = 32;

bool PossibleCoordinate(int value) {
    return value >= -CoordinateLimit && value <= CoordinateLimit;
}

// Where every screen of the desktop lies.
QRect VirtualDesktop() {
    QRect desktop;
    for (const QScreen* screen : QGuiApplication::screens())
        desktop |= screen->geometry();
    return desktop;
}

// Whether the window's title bar (its top titleHeight pixels) lies on a
// screen wide enough to grab it.
bool TitleBarOnScreen(const QRect& outer, int titleHeight) {
    const QRect bar(outer.left(), outer.top(), outer.width(), std::max(titleHeight, 1));
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect on = screen->availableGeometry() & bar;
        if (on.height() == bar.height() && on.width() >= std::min(bar.width(), GrabbableWidth))
            return true;
    }
    return QGuiApplication::screens().isEmpty();
}

// The bounds moved to the middle of the primary screen, its top-left corner
// kept on that screen.
QRect Centred(QRect outer) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return outer;
    const QRect area = screen->availableGeometry();
    outer.moveCenter(area.center());
    outer.moveTopLeft(
        QPoint(std::max(outer.left(), area.left()), std::max(outer.top(), area.top())));
    return outer;
}

}  // namespace

struct TPropStorageX::WindowProps {
    std::optional<int> left, top, width, height, pixelsPerInch;
    std::optional<Qt::WindowState> state;
    std::optional<QString> activeControl;
    bool any() const { return left || top || width || height || state || activeControl; }
};

TPropStorageX::TPropStorageX(QWidget* owner) : QObject(owner), owner_(owner) {
    owner_->installEventFilter(this);
}

TPropStorageX::~TPropStorageX() {
    // Give the window its events back.
    if (!destroyed_)
        owner_->removeEventFilter(this);
}

QString TPropStorageX::SectionName() const {
    return Section.isEmpty() ? QString::fromLatin1(owner_->metaObject()->className()) : Section;
}

TPropStorageManX* TPropStorageX::Manager() const {
    return StorageManager ? StorageManager : DefaultPropStorageManager();
}

// ---- Writing

int TPropStorageX::CurrentPixelsPerInch() const {
    QScreen* screen = owner_->screen() ? owner_->screen() : QGuiApplication::primaryScreen();
    return screen ? qRound(screen->logicalDotsPerInch()) : 96;
}

QMargins TPropStorageX::FrameMargins() const {
    QMargins margins;
    if (QWindow* window = owner_->windowHandle())
        margins = window->frameMargins();
    if (!(owner_->windowState() & SizeStates)) {
        if (!margins.isNull())
            normalMargins_ = margins;
        return margins;
    }
    return normalMargins_.isNull() ? margins : normalMargins_;
}

QRect TPropStorageX::OuterBounds() const {
    if (!(owner_->windowState() & SizeStates)) {
        const QMargins margins = FrameMargins();
        return owner_->geometry().marginsAdded(margins);
    }
    // Stored bounds that still wait for the frame are the restored bounds;
    // the window's own ones lack the frame the manager will add.
    if (pendingOuter_.isValid())
        return pendingOuter_;
    QRect normal = owner_->normalGeometry();
    if (normal.isEmpty())
        normal = owner_->geometry();
    return normal.marginsAdded(FrameMargins());
}

std::optional<QString> TPropStorageX::ActiveControlName() const {
    QWidget* focused = owner_->focusWidget();
    // Qt's own parts of a composite control (the tab bar of a page control,
    // the viewport of a grid) stand for that control.
    while (focused && focused != owner_ && focused->objectName().startsWith(QLatin1String("qt_")))
        focused = focused->parentWidget();
    if (!focused || focused == owner_)
        return QStringLiteral("nil");
    if (focused->objectName().isEmpty())
        return std::nullopt;  // a control without a name of its own (a cell editor)
    return focused->objectName();
}

QStringList TPropStorageX::Listing() const {
    QString rootName = owner_->objectName();
    const QString className = QString::fromLatin1(owner_->metaObject()->className());
    if (rootName.isEmpty())
        rootName = className.startsWith('T') ? className.mid(1) : className;
    TListingWriterX writer({rootName, className});
    const QRect bounds = OuterBounds();
    for (const QString& text : StoredProps) {
        const auto entry = StoredPropsX::ParseEntry(text);
        if (!entry)
            continue;
        if (entry->path.isEmpty()) {
            const QString& p = entry->prop;
            std::optional<TListingValueX> value;
            if (p == QLatin1String("ActiveControl")) {
                if (const auto name = ActiveControlName())
                    value = TListingValueX::FromIdent(*name);
            } else if (p == QLatin1String("Left")) {
                value = TListingValueX::FromInt(bounds.left());
            } else if (p == QLatin1String("Top")) {
                value = TListingValueX::FromInt(bounds.top());
            } else if (p == QLatin1String("Width")) {
                value = TListingValueX::FromInt(bounds.width());
            } else if (p == QLatin1String("Height")) {
                value = TListingValueX::FromInt(bounds.height());
            } else if (p == QLatin1String("PixelsPerInch")) {
                value = TListingValueX::FromInt(CurrentPixelsPerInch());
            } else if (p == QLatin1String("WindowState")) {
                value = TListingValueX::FromIdent(WindowStateName(owner_->windowState()));
            }
            if (value)
                writer.Add({}, p, *value);
            continue;
        }
        std::vector<TListingObjectX> objects;
        QObject* component = owner_;
        for (const QString& name : entry->path) {
            component = StoredPropsX::FindComponent(component, {name});
            if (!component)
                break;
            objects.push_back({name, StoredPropsX::ListingClassName(component)});
        }
        if (!component)
            continue;
        for (const auto& [name, value] : StoredPropsX::Collect(component, entry->prop))
            writer.Add(objects, name, value);
    }
    return writer.Finish();
}

void TPropStorageX::Save() {
    TPropStorageManX* manager = Manager();
    if (!manager)
        return;
    if (OnBeforeSave)
        OnBeforeSave(this);
    manager->WriteListing(SectionName(), Listing());
    saved_ = true;
    if (OnAfterSave)
        OnAfterSave(this);
}

// ---- Reading

bool TPropStorageX::GatherWindowProp(WindowProps& props, const QString& name,
                                     const TListingValueX& value) {
    // Impossible values are ignored like unknown ones.
    auto number = value.ToInt();
    if (number && !PossibleCoordinate(*number))
        number.reset();
    const bool size = number && *number > 0;
    if (name == QLatin1String("Left") && number) {
        props.left = number;
    } else if (name == QLatin1String("Top") && number) {
        props.top = number;
    } else if (name == QLatin1String("Width") && size) {
        props.width = number;
    } else if (name == QLatin1String("Height") && size) {
        props.height = number;
    } else if (name == QLatin1String("PixelsPerInch") && number && *number >= MinPixelsPerInch &&
               *number <= MaxPixelsPerInch) {
        props.pixelsPerInch = number;
    } else if (name == QLatin1String("WindowState") && value.kind == TListingValueX::Ident) {
        const auto state = WindowStateFromName(value.text);
        if (!state)
            return false;
        props.state = state;
    } else if (name == QLatin1String("ActiveControl") && value.kind == TListingValueX::Ident) {
        props.activeControl = value.text;
    } else {
        return false;
    }
    return true;
}

void TPropStorageX::ApplyWindowProps(const WindowProps& props) {
    const int current = CurrentPixelsPerInch();
    const int stored = props.pixelsPerInch.value_or(current);
    // Stored values are within CoordinateLimit and the ratio within 50, so
    // the product fits; what comes out must still be possible.
    const auto scale = [&](int v) -> std::optional<int> {
        const int scaled = stored == current ? v : MulDiv(v, current, stored);
        return PossibleCoordinate(scaled) ? std::optional<int>(scaled) : std::nullopt;
    };
    const QRect desktop = VirtualDesktop();
    const auto size = [&](const std::optional<int>& v, int limit) -> std::optional<int> {
        const auto scaled = v ? scale(*v) : std::nullopt;
        if (scaled && *scaled > 0 && (desktop.isEmpty() || *scaled <= limit))
            return scaled;
        return std::nullopt;
    };

    // Stored bounds win over a centred placement.
    if ((props.left || props.top) && FormPosition(owner_) != poDesigned)
        SetFormPosition(owner_, poDesigned);

    const Qt::WindowStates others = owner_->windowState() & ~SizeStates;
    const Qt::WindowStates target = props.state ? (others | *props.state) : owner_->windowState();
    if (props.left || props.top || props.width || props.height) {
        QRect outer = OuterBounds();
        // No larger than the whole desktop: a window no screen can show.
        if (const auto width = size(props.width, desktop.width()))
            outer.setWidth(*width);
        if (const auto height = size(props.height, desktop.height()))
            outer.setHeight(*height);
        if (const auto left = props.left ? scale(*props.left) : std::nullopt)
            outer.moveLeft(*left);
        if (const auto top = props.top ? scale(*props.top) : std::nullopt)
            outer.moveTop(*top);
        const QMargins margins = FrameMargins();
        // A window that could not be grabbed by its title bar is centred.
        if (!TitleBarOnScreen(outer, margins.top()))
            outer = Centred(outer);
        // The bounds are those of the restored window: set them while it is
        // restored, then take the stored state.
        if (owner_->windowState() & SizeStates)
            owner_->setWindowState(others);
        owner_->move(outer.topLeft());
        owner_->resize(outer.size().shrunkBy(margins));
        pendingOuter_ = margins.isNull() ? outer : QRect();
        if (QWindow* window = owner_->windowHandle(); window && pendingOuter_.isValid())
            window->installEventFilter(this);
    }
    if (target != owner_->windowState())
        owner_->setWindowState(target);
    if (props.activeControl && *props.activeControl != QLatin1String("nil")) {
        // The window gives it the focus when it becomes active.
        if (auto* control = owner_->findChild<QWidget*>(*props.activeControl))
            control->setFocus(Qt::OtherFocusReason);
    }
}

void TPropStorageX::ApplyListing(const QStringList& lines) {
    const TParsedListingX listing = ParseListing(lines);
    WindowProps window;
    for (const TListingPropX& prop : listing.props) {
        try {
            if (prop.path.size() == 1) {
                GatherWindowProp(window, prop.name, prop.value);
                continue;
            }
            if (QObject* component = StoredPropsX::FindComponent(owner_, prop.path.mid(1)))
                StoredPropsX::Apply(component, prop.name, prop.value);
        } catch (...) {
            // A property that cannot be applied is skipped.
        }
    }
    // What was read of the window's own properties is applied even when the
    // listing broke off later.
    if (window.any())
        ApplyWindowProps(window);
}

void TPropStorageX::Load() {
    loaded_ = true;
    saved_ = false;
    TPropStorageManX* manager = Manager();
    if (!manager)
        return;
    try {
        if (OnBeforeLoad)
            OnBeforeLoad(this);
        if (const auto lines = manager->ReadListing(SectionName()))
            ApplyListing(*lines);
        if (OnAfterLoad)
            OnAfterLoad(this);
    } catch (...) {
        // Reading the settings never stops the program.
    }
}

// ---- Hooks

void TPropStorageX::CloseQuery(QEvent* event) {
    QScopedValueRollback guard(inClose_, true);
    // The window's own close handler decides first.
    static_cast<QObject*>(owner_)->event(event);
    if (!event->isAccepted() || !owner_->windowHandle() ||
        !owner_->testAttribute(Qt::WA_WState_Created))
        return;
    try {
        Save();
    } catch (...) {
        ApplicationHandleException();
    }
}

void TPropStorageX::SettlePendingBounds() {
    if (!owner_->isVisible() || (owner_->windowState() & SizeStates))
        return;
    const QMargins margins = FrameMargins();  // remembered for a later maximize
    if (!pendingOuter_.isValid() || margins.isNull())
        return;
    // Position and size together: while the manager frames the window, its
    // reported position can be a passing one (0,0), and a resize alone
    // would keep it.
    const QRect client = pendingOuter_.marginsRemoved(margins);
    pendingOuter_ = QRect();
    if (owner_->geometry() != client)
        owner_->setGeometry(client);
}

bool TPropStorageX::eventFilter(QObject* watched, QEvent* event) {
    if (destroyed_)
        return false;
    if (watched != owner_) {
        // The native window is exposed once the manager has framed it; the
        // framing need not have moved it, so no move or resize may follow.
        if (event->type() == QEvent::Expose && watched == owner_->windowHandle())
            SettlePendingBounds();
        return false;
    }
    switch (event->type()) {
        case QEvent::Show:
            if (Active && !event->spontaneous())
                Load();
            break;
        case QEvent::Close:
            if (Active && !inClose_) {
                CloseQuery(event);
                return true;
            }
            break;
        case QEvent::Move:
        case QEvent::Resize:
            SettlePendingBounds();
            break;
        default:
            break;
    }
    return false;
}

void TPropStorageX::OwnerDestroying() {
    if (destroyed_)
        return;
    destroyed_ = true;
    owner_->removeEventFilter(this);
    if (Active && loaded_ && !saved_) {
        try {
            Save();
        } catch (...) {
            ApplicationHandleException();
        }
    }
    if (OnOwnerDestroy) {
        try {
            OnOwnerDestroy(owner_);
        } catch (...) {
            ApplicationHandleException();
        }
    }
}
