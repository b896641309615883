#pragma once
// A text edit, bound to a field or free-standing, with a most-recently-used
// list: each text the user enters is kept for the run, newest first and
// once only, and offered in a drop-down (as the user types, or all of them
// on Alt+Down).
#include <QStringList>

#include "platform/controls/TCustomDBEditX.h"

class QCompleter;
class QStringListModel;

struct TMRUListX {
    bool Active = false;
    int Limit = 20;     // entries kept; the oldest goes first
    QStringList Items;  // newest first
    // Puts a text at the front (moving it there when it is in the list).
    void Add(const QString& text);
};

class TDBEditX : public TCustomDBEditX {
    Q_OBJECT
  public:
    explicit TDBEditX(QWidget* parent = nullptr);

    TMRUListX MRUList;
    QVariant Value() const override;
    // The drop-down of the most-recently-used texts.
    QCompleter* MRUDropDown() const { return completer_; }

  protected:
    QString ValueText(bool editing) const override;
    void StoreText(const QString& text) override;
    void StoreValue(const QVariant& value) override { text_ = value.toString(); }
    void TextAccepted(const QString& text) override;
    void DropDown() override;

  private:
    void Offer();
    QString text_;  // the free-standing value
    QCompleter* completer_;
    QStringListModel* model_;
};
