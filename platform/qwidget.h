#pragma once

#include "qevent.h"
#include "qobject.h"
#include "qpixmap.h"

#include <memory>
#include <string>

// A rectangle of the screen that receives events. A top-level widget (no parent) owns the surface
// that it and its children paint into; the host shows that surface.
//
// Events are delivered synchronously: resize() sends the resize event before it returns, show() and
// hide() send the show and hide events, repaint() runs paintEvent before it returns. A widget's first
// resize always comes before its first paint and its first show event. A widget that becomes visible,
// or is resized while visible, is painted with its visible children before the call returns.
class QWidget : public QObject, public QPaintDevice {
public:
    enum FocusPolicy { NoFocus = 0, TabFocus = 1, ClickFocus = 2, StrongFocus = 3, WheelFocus = 7 };

    explicit QWidget(QWidget* parent = nullptr, const char* name = nullptr, unsigned int flags = 0);
    ~QWidget() override;

    const char* className() const override { return "QWidget"; }

    QWidget* parentWidget() const { return parentWidget_; }
    bool isTopLevel() const { return parentWidget_ == nullptr; }
    QWidget* topLevelWidget();

    int x() const { return geometry_.x; }
    int y() const { return geometry_.y; }
    int width() const { return geometry_.w; }
    int height() const { return geometry_.h; }
    QSize size() const { return QSize(geometry_.w, geometry_.h); }
    QRect rect() const { return QRect(0, 0, geometry_.w, geometry_.h); }
    const QRect& geometry() const { return geometry_; }
    void resize(int w, int h);
    void setGeometry(int x, int y, int w, int h);
    // Whether the widget has had its first resize event.
    bool hasBeenResized() const { return resized_; }

    void show();
    void hide();
    // Fills the screen area of the host.
    void showMaximized();
    // Hides the widget; a top-level widget that is the application's main widget ends the event loop.
    bool close(bool alsoDelete = false);
    bool isVisible() const; // shown, and every ancestor shown
    bool isShown() const { return shown_; }
    bool isMaximized() const { return maximized_; }

    void repaint(int x, int y, int w, int h, bool erase = true);
    void repaint(bool erase = true) { repaint(0, 0, width(), height(), erase); }

    void setFocusPolicy(FocusPolicy policy) { focusPolicy_ = policy; }
    FocusPolicy focusPolicy() const { return focusPolicy_; }
    void setFocus();
    bool hasFocus() const;

    void setCaption(const char* caption) { caption_ = caption ? caption : ""; }
    const std::string& caption() const { return caption_; }
    // The picture a host shows for a top-level widget where it can (a window's icon, a page's tab),
    // upright as the viewer sees it.
    void setIcon(const QPixmap& icon) { icon_ = icon; }
    const QPixmap& icon() const { return icon_; }

    PaintTarget paintTarget() const override;
    void paintingDone() const override;
    // The pixels of a top-level widget (null for a child).
    const QPixmap* surface() const { return surface_.get(); }

    // Screen coordinates from this widget's and back (a top-level widget's position is on the screen).
    QPoint mapToGlobal(const QPoint& local) const;
    QPoint mapFromGlobal(const QPoint& global) const;

    // The host and the application deliver events through these, past the event filters.
    void sendKeyPress(QKeyEvent* e) { send(e, QEvent::KeyPress, &QWidget::keyPressEvent); }
    void sendKeyRelease(QKeyEvent* e) { send(e, QEvent::KeyRelease, &QWidget::keyReleaseEvent); }
    void sendMousePress(QMouseEvent* e) { send(e, QEvent::MouseButtonPress, &QWidget::mousePressEvent); }
    void sendMouseRelease(QMouseEvent* e)
    {
        send(e, QEvent::MouseButtonRelease, &QWidget::mouseReleaseEvent);
    }
    // The deepest visible widget at (x, y) in this widget's coordinates, or null.
    QWidget* childAt(int x, int y);

protected:
    virtual void paintEvent(QPaintEvent*) {}
    virtual void resizeEvent(QResizeEvent*) {}
    virtual void showEvent(QShowEvent*) {}
    virtual void hideEvent(QHideEvent*) {}
    virtual void keyPressEvent(QKeyEvent*) {}
    virtual void keyReleaseEvent(QKeyEvent*) {}
    virtual void mousePressEvent(QMouseEvent*) {}
    virtual void mouseReleaseEvent(QMouseEvent*) {}
    // This widget's size changed (after its resize event); QMainWindow fits its central widget here.
    virtual void layoutChildren() {}

private:
    template <class Event> void send(Event* e, QEvent::Type type, void (QWidget::*handler)(Event*))
    {
        e->setType(type);
        if (!filtered(e))
            (this->*handler)(e);
    }
    void sendShowToTree(bool shown);
    void paintTree();
    QPoint offsetInTopLevel() const;

    QWidget* parentWidget_;
    QRect geometry_;
    bool resized_ = false;
    bool shown_ = false;
    bool maximized_ = false;
    FocusPolicy focusPolicy_ = NoFocus;
    std::string caption_;
    QPixmap icon_;
    std::unique_ptr<QPixmap> surface_;
};
