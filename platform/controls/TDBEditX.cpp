/*
 * Edits plain text in a field or in text_, and offers recently entered texts for completion.
 * Accepted text arrives in TextAccepted, which adds it to MRUList, and Offer copies that list into
 * the completer's model. MRUList.Items is the master copy; the model just mirrors it.
 */
#include "platform/controls/TDBEditX.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QStringListModel>

#include "platform/db/TField.h"

void TMRUListX::Add(const QString& text) {
    if (text.isEmpty())
        return;
    // Removing the text first is what keeps it in the list once. With a Limit of 3, adding a to c,
    // b, a gives a, c, b, and then adding d gives d, a, c. The match is case-sensitive.
    Items.removeAll(text);
    Items.prepend(text);
    // The lower bound of 1 keeps the text just added even when Limit is zero or negative.
    while (Items.size() > std::max(1, Limit))
        Items.removeLast();
}

TDBEditX::TDBEditX(QWidget* parent) : TCustomDBEditX(parent) {
    model_ = new QStringListModel(this);
    completer_ = new QCompleter(model_, this);
    completer_->setCaseSensitivity(Qt::CaseInsensitive);
    completer_->setModelSorting(QCompleter::UnsortedModel);  // newest first
    completer_->popup()->setAccessibleName(QStringLiteral("Recently used"));
    setCompleter(completer_);
    // A text taken from the list is a change like a typed one.
    connect(completer_, qOverload<const QString&>(&QCompleter::activated), this,
            [this](const QString& text) { UserAction([&] { ChangeText(text); }); });
    connect(completer_, qOverload<const QString&>(&QCompleter::highlighted), this,
            [this] { UserAction([this] { BeginChange(); }); });
}

QVariant TDBEditX::Value() const {
    if (Bound()) {
        TField* field = Field();
        return field ? field->AsVariant() : QVariant();
    }
    return text_.isEmpty() ? QVariant() : QVariant(text_);
}

QString TDBEditX::ValueText(bool editing) const {
    if (Bound()) {
        TField* field = Field();
        return !field ? QString() : editing ? field->Text() : field->DisplayText();
    }
    return text_;
}

void TDBEditX::StoreText(const QString& text) {
    if (Bound())
        Field()->SetText(text);
    else
        text_ = text;
}

void TDBEditX::TextAccepted(const QString& text) {
    if (!MRUList.Active)
        return;
    MRUList.Add(text);
    Offer();
}

void TDBEditX::Offer() {
    // Setting the list resets the model and any pop-up on it, so an unchanged list is left alone.
    if (model_->stringList() != MRUList.Items)
        model_->setStringList(MRUList.Items);
}

void TDBEditX::DropDown() {
    if (!MRUList.Active || MRUList.Items.isEmpty())
        return;
    Offer();
    // An empty prefix matches every entry, so the whole list drops down whatever the edit holds.
    completer_->setCompletionPrefix(QString());
    completer_->complete();
}
