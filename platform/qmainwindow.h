#pragma once

#include "qwidget.h"

// A top-level window whose central widget fills it and follows its size.
class QMainWindow : public QWidget {
public:
    explicit QMainWindow(QWidget* parent = nullptr, const char* name = nullptr, unsigned int flags = 0);

    const char* className() const override { return "QMainWindow"; }

    // The widget takes the whole window from now on; a window not yet sized hands it its size when it
    // gets one, so the widget's first resize already carries the real size.
    void setCentralWidget(QWidget* widget);
    QWidget* centralWidget() const;

protected:
    void layoutChildren() override;

private:
    QWidget* central_ = nullptr;
};
