#include "platform/controls/TFieldDataLinkX.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMetaObject>
#include <QPointer>
#include <QScopedValueRollback>
#include <QWidget>

#include "platform/core/Exceptions.h"
#include "platform/db/TField.h"
#include "platform/ui/TApplicationX.h"

namespace {

// Whether a key typed into a text control changes its text.
bool KeyChangesText(const QKeyEvent* event) {
    if (event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut) ||
        event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo))
        return true;
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete)
        return true;
    if (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))
        return false;
    const QString text = event->text();
    return !text.isEmpty() && text.at(0).isPrint();
}

// Whether a focus loss means the user leaves the control: not for its own
// drop-down or a menu, nor for the window losing the activation.
bool LeavesControl(const QFocusEvent* event) {
    return event->reason() != Qt::PopupFocusReason &&
           event->reason() != Qt::ActiveWindowFocusReason;
}

}  // namespace

void TFieldDataLinkX::SetFieldName(const QString& name) {
    fieldName_ = name;
    DataChange();
}

TField* TFieldDataLinkX::Field() const {
    if (fieldName_.isEmpty() || !Active())
        return nullptr;
    return DataSet()->FindField(fieldName_);
}

bool TFieldDataLinkX::CanModify() const {
    TField* field = Field();
    return field && field->CanModify();
}

bool TFieldDataLinkX::Edit() {
    if (!CanModify())
        return false;
    if (!Editing()) {
        if (!DataSource()->AutoEdit)
            return false;
        const QScopedValueRollback guard(editing_, true);
        DataSet()->Edit();
    }
    return Editing();
}

void TFieldDataLinkX::SetFieldValue(const QVariant& value) {
    TField* field = Field();
    if (!field || !Edit())
        throw EDatabaseError(QStringLiteral("Cannot modify field '%1'").arg(fieldName_));
    if (value.isNull())
        field->Clear();
    else
        field->SetAsVariant(value);
}

void TFieldDataLinkX::UpdateRecord() {
    if (!modified_ || writing_ || !OnUpdateData)
        return;
    {
        const QScopedValueRollback guard(writing_, true);
        OnUpdateData();  // a refusal leaves the change pending
    }
    modified_ = false;
}

void TFieldDataLinkX::Reset() {
    modified_ = false;
    if (OnDataChange)
        OnDataChange();
}

bool TFieldDataLinkX::HandleKey(QKeyEvent* event, bool textKeys) {
    try {
        switch (event->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                if (!modified_)
                    return false;
                UpdateRecord();
                return true;
            case Qt::Key_Escape:
                if (Bound() && Editing())
                    DataSet()->Cancel();
                else if (!modified_)
                    return false;
                Reset();  // shows the field even when the cancel changed nothing
                return true;
            default:
                // The dataset goes into edit state before the first change is made.
                return textKeys && Bound() && KeyChangesText(event) && !Edit();
        }
    } catch (...) {
        ApplicationHandleException();
        return true;
    }
}

bool TFieldDataLinkX::FocusLeft(QWidget* control, const QFocusEvent* event) {
    if (!LeavesControl(event))
        return false;
    try {
        UpdateRecord();
    } catch (...) {
        ApplicationHandleException();
        // After the focus change that failed has finished.
        QMetaObject::invokeMethod(
            control,
            [c = QPointer<QWidget>(control)] {
                if (c && c->isVisible())
                    c->setFocus(Qt::OtherFocusReason);
            },
            Qt::QueuedConnection);
        return false;
    }
    return !modified_;
}

void TFieldDataLinkX::RecordChanged(TField* field) {
    if (!field || field == Field())
        DataChange();
}

void TFieldDataLinkX::DataChange() {
    // While the control starts an edit or writes its own value, the text it
    // holds is the newer one.
    if (editing_)
        return;
    if (!writing_)
        modified_ = false;
    if (OnDataChange)
        OnDataChange();
}

bool UserAction(const std::function<void()>& action) {
    try {
        action();
        return true;
    } catch (...) {
        ApplicationHandleException();
        return false;
    }
}

void NameForAccessibility(QWidget* control) {
    QObject::connect(control, &QObject::objectNameChanged, control,
                     [control](const QString& name) { control->setAccessibleName(name); });
}
