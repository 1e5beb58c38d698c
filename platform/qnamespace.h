/*
 * Defines the constants and plain value types that the events, colours and painter pass around by
 * value or const reference. The geometry types do no checking or normalising, so negative sizes
 * are kept as given and clipping is left to the code that draws.
 */
#pragma once

#include <cstddef>

// Key codes, brush styles and the small value types shared by the toolkit stand-ins.
namespace Qt {

enum Key {
    Key_Space = 0x20,
    Key_M = 0x4d, // letters are coded by their capital
    Key_P = 0x50,
    // Keys without a character start at 0x1000, above every one-byte character code, so the two
    // groups cannot collide.
    Key_Escape = 0x1000,
    Key_Tab = 0x1001,
    Key_Backspace = 0x1003,
    Key_Return = 0x1004,
    Key_Enter = 0x1005,
    Key_Pause = 0x1008,
    Key_Home = 0x1010,
    Key_End = 0x1011,
    Key_Left = 0x1012,
    Key_Up = 0x1013,
    Key_Right = 0x1014,
    Key_Down = 0x1015,
    Key_Shift = 0x1020,
    Key_Control = 0x1021,
    Key_Meta = 0x1022,
    Key_Alt = 0x1023,
    Key_F1 = 0x1030,
    Key_F11 = 0x103a,
    Key_unknown = 0x01ffffff, // a key of the keyboard that has no code here
};

enum BrushStyle { NoBrush = 0, SolidPattern = 1 };

// Each button is its own bit, so several fit in one int: left and right together are 3.
enum ButtonState { NoButton = 0, LeftButton = 1, RightButton = 2, MidButton = 4 };

} // namespace Qt

struct QPoint {
    int xp = 0;
    int yp = 0;
    QPoint() = default;
    QPoint(int x, int y) : xp(x), yp(y) {}
    int x() const { return xp; }
    int y() const { return yp; }
    bool operator==(const QPoint& o) const { return xp == o.xp && yp == o.yp; }
};

struct QSize {
    // A default size is -1 by -1, which compares unequal to a real but empty 0 by 0.
    int w = -1;
    int h = -1;
    QSize() = default;
    QSize(int width, int height) : w(width), h(height) {}
    int width() const { return w; }
    int height() const { return h; }
    bool operator==(const QSize& o) const { return w == o.w && h == o.h; }
    bool operator!=(const QSize& o) const { return !(*this == o); }
};

struct QRect {
    int x = 0;
    int y = 0;
    // An extent, not a far edge: x = 10 with w = 5 covers columns 10 to 14.
    int w = 0;
    int h = 0;
    QRect() = default;
    QRect(int left, int top, int width, int height) : x(left), y(top), w(width), h(height) {}
    int left() const { return x; }
    int top() const { return y; }
    int width() const { return w; }
    int height() const { return h; }
    bool operator==(const QRect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};
