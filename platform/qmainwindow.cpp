#include "qmainwindow.h"

#include <algorithm>

QMainWindow::QMainWindow(QWidget* parent, const char* name, unsigned int flags) : QWidget(parent, name, flags)
{}

void QMainWindow::setCentralWidget(QWidget* widget)
{
    central_ = widget;
    if (hasBeenResized())
        layoutChildren();
}

// A central widget deleted on its own has left the children; the pointer is only trusted while it
// is still there.
QWidget* QMainWindow::centralWidget() const
{
    const auto& kids = children();
    if (central_ && std::find(kids.begin(), kids.end(), central_) != kids.end())
        return central_;
    return nullptr;
}

void QMainWindow::layoutChildren()
{
    if (QWidget* central = centralWidget())
        central->setGeometry(0, 0, width(), height());
}
