#pragma once
// A combo box of texts, bound to a field or free-standing. With key items
// each item stands for the key item at its place: the field holds the key,
// the box shows the item (and its picture from Images, by item index), and
// only the items can be chosen. Without key items the text is the value and
// may also be typed; typed text is written like an edit's (Enter, leaving
// the box, a post), a choice from the list at once.
#include <QComboBox>
#include <QStringList>
#include <QVariant>

#include "platform/controls/TFieldDataLinkX.h"

class TImageList;

class TDBComboBoxX : public TFieldControlX<QComboBox> {
    Q_OBJECT
  public:
    explicit TDBComboBoxX(QWidget* parent = nullptr);

    QStringList Items() const { return items_; }
    void SetItems(const QStringList& items);
    QStringList KeyItems() const { return keyItems_; }
    void SetKeyItems(const QStringList& keys);
    TImageList* Images() const { return images_; }
    void SetImages(TImageList* images);

    // The key item of the chosen item (with key items), else the text; null
    // when nothing is chosen or the text is empty.
    QVariant Value() const;
    // Chooses the item of a value (bound: writes the field).
    void SetValue(const QVariant& value);
    // Chooses the item with this text; without key items any text.
    void SetText(const QString& text);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    void Rebuild();
    void ShowValue();
    void WriteValue();
    void Chosen();
    // The text shown for a value: its item with key items, else itself.
    QString ItemOfValue(const QString& value) const;

    QStringList items_, keyItems_;
    TImageList* images_ = nullptr;
    bool showing_ = false;
};
