#pragma once

#include "qwidget.h"

// A top-level window whose central widget fills it and follows its size.
class QMainWindow : public QWidget {
public:
    explicit QMainWindow(QWidget* parent = nullptr, const char* name = nullptr, unsigned int flags = 0);

    const char* className() const override { return "QMainWindow"; }

    void setCentralWidget(QWidget* widget);
    QWidget* centralWidget() const { return central_; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    QWidget* central_ = nullptr;
};
