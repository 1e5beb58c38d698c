#include "view.h"

#include "qnamespace.h"

#include <algorithm>

namespace view {

namespace {

// A third of the stick's travel to count as a push, a sixth to let go, so a stick resting near the
// edge does not chatter.
constexpr int stickPushed = 11000;
constexpr int stickReleased = 5500;

} // namespace

Layout pictureLayout(int windowWidth, int windowHeight, int deviceWidth, int deviceHeight, int rotation)
{
    int pictureWidth = rotation == 90 ? deviceHeight : deviceWidth;
    int pictureHeight = rotation == 90 ? deviceWidth : deviceHeight;
    Layout l;
    if (pictureWidth > 0 && pictureHeight > 0)
        l.scale = std::max(1, std::min(windowWidth / pictureWidth, windowHeight / pictureHeight));
    l.width = pictureWidth * l.scale;
    l.height = pictureHeight * l.scale;
    // A window smaller than the picture at scale 1 crops it evenly on both sides.
    l.x = (windowWidth - l.width) / 2;
    l.y = (windowHeight - l.height) / 2;
    return l;
}

int chooseRotation(int asked, int displayWidth, int displayHeight)
{
    if (asked == 0 || asked == 90)
        return asked;
    return displayHeight > displayWidth && displayWidth > 0 ? 0 : 90;
}

int deviceKey(int viewerKey, int rotation)
{
    if (rotation != 90)
        return viewerKey;
    switch (viewerKey) {
    case Qt::Key_Left:
        return Qt::Key_Up;
    case Qt::Key_Up:
        return Qt::Key_Right;
    case Qt::Key_Right:
        return Qt::Key_Down;
    case Qt::Key_Down:
        return Qt::Key_Left;
    default:
        return viewerKey;
    }
}

bool windowToDevice(int wx, int wy, int windowWidth, int windowHeight, int deviceWidth, int deviceHeight,
                    int rotation, int& dx, int& dy)
{
    dx = dy = 0;
    if (deviceWidth <= 0 || deviceHeight <= 0)
        return false;
    Layout l = pictureLayout(windowWidth, windowHeight, deviceWidth, deviceHeight, rotation);
    int relX = wx - l.x, relY = wy - l.y;
    bool inside = relX >= 0 && relY >= 0 && relX < l.width && relY < l.height;
    // Floor division: a pixel just left of the picture is column -1, not 0.
    auto down = [](int v, int s) { return v >= 0 ? v / s : -((-v + s - 1) / s); };
    int px = down(relX, l.scale), py = down(relY, l.scale);
    if (rotation == 90) {
        // The picture's column is the device's row; its row counts the device's columns from the right.
        dx = deviceWidth - 1 - py;
        dy = px;
    } else {
        dx = px;
        dy = py;
    }
    dx = std::clamp(dx, 0, deviceWidth - 1);
    dy = std::clamp(dy, 0, deviceHeight - 1);
    return inside;
}

int stickPress(int value, int& held)
{
    if (held != 0) {
        if (value * held >= stickReleased)
            return 0;
        held = 0;
    }
    if (value >= stickPushed)
        held = 1;
    else if (value <= -stickPushed)
        held = -1;
    return held;
}

} // namespace view
