/*
 * Carries what happened to a widget as small objects that share one base, which holds a type tag.
 * The details are set at construction and only read afterwards, while the tag starts as None and
 * is set separately through setType. A filter receives a plain QEvent pointer, so it has to check
 * the tag before casting to a key or mouse event.
 */
#pragma once

#include "qnamespace.h"

class QEvent {
public:
    // Only keys and mouse buttons have a tag here; paint, resize, show, hide and close events have
    // none of their own, so type() cannot tell those apart.
    enum Type { None, KeyPress, KeyRelease, MouseButtonPress, MouseButtonRelease };
    virtual ~QEvent() = default;
    // Stamped by the widget's send functions as they deliver the event, before any filter sees it.
    Type type() const { return type_; }
    void setType(Type type) { type_ = type; }

private:
    Type type_ = None;
};

class QPaintEvent : public QEvent {
public:
    explicit QPaintEvent(const QRect& rect) : rect_(rect) {}
    const QRect& rect() const { return rect_; }

private:
    QRect rect_;
};

class QResizeEvent : public QEvent {
public:
    // The new size comes first; swapped arguments would still compile, as both are QSize.
    QResizeEvent(const QSize& size, const QSize& oldSize) : size_(size), oldSize_(oldSize) {}
    const QSize& size() const { return size_; }
    const QSize& oldSize() const { return oldSize_; }

private:
    QSize size_;
    QSize oldSize_;
};

class QShowEvent : public QEvent {};
class QHideEvent : public QEvent {};
class QCloseEvent : public QEvent {};

class QKeyEvent : public QEvent {
public:
    QKeyEvent(int key, int ascii = 0, int state = 0, bool autoRepeat = false)
        : key_(key), ascii_(ascii), state_(state), autoRepeat_(autoRepeat)
    {}
    int key() const { return key_; }
    int ascii() const { return ascii_; }
    int state() const { return state_; }
    bool isAutoRepeat() const { return autoRepeat_; }

private:
    int key_;
    int ascii_;
    int state_;
    bool autoRepeat_;
};

class QMouseEvent : public QEvent {
public:
    QMouseEvent(const QPoint& pos, int button) : pos_(pos), button_(button) {}
    const QPoint& pos() const { return pos_; }
    int x() const { return pos_.x(); }
    int y() const { return pos_.y(); }
    int button() const { return button_; }

private:
    QPoint pos_;
    int button_;
};
