#pragma once
// A row of buttons that move through and edit the dataset of a data source:
// first, prior, next, last, insert, delete, edit, post, cancel and refresh.
// The buttons enable themselves from the dataset's state; a click calls the
// dataset's own method, whose errors propagate to the caller.
#include <QString>
#include <QWidget>
#include <array>
#include <functional>

#include "platform/db/TDataSource.h"

class QToolButton;

enum TNavigateBtn {
    nbFirst,
    nbPrior,
    nbNext,
    nbLast,
    nbInsert,
    nbDelete,
    nbEdit,
    nbPost,
    nbCancel,
    nbRefresh
};

class TDBNavigator : public QWidget {
    Q_OBJECT
  public:
    static constexpr int ButtonCount = nbRefresh + 1;

    explicit TDBNavigator(QWidget* parent = nullptr);
    ~TDBNavigator() override;

    TDataSource* DataSource() const { return dataLink_.DataSource(); }
    void SetDataSource(TDataSource* source);

    // Flat buttons show their frame only under the mouse.
    bool Flat() const { return flat_; }
    void SetFlat(bool flat);

    // Ask before deleting a record.
    bool ConfirmDelete = true;

    QToolButton* Button(TNavigateBtn button) const { return buttons_[button]; }
    // Does what a click on the button does; nothing while the data link is inactive.
    void BtnClick(TNavigateBtn button);
    // Enables the buttons for the dataset's state now (the data link calls it
    // on every change it is told of; call it after changing ReadOnly).
    void EnableButtons();

    QSize sizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void LayoutButtons();

    TCallbackDataLink dataLink_;
    std::array<QToolButton*, ButtonCount> buttons_{};
    bool flat_ = false;
};
