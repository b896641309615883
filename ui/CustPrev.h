#pragma once
// The custom preview window: shows every page of the main window as a
// picture and can print them. Created hidden at start-up; it is filled and
// shown by the custom preview command of the orders page.
#include <QWidget>

class TfCustomPreview : public QWidget {
    Q_OBJECT
  public:
    explicit TfCustomPreview(QWidget* parent = nullptr);
};

extern TfCustomPreview* fCustomPreview;
