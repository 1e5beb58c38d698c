#pragma once

// How a windowed host turns the device's screen for the viewer and turns input back: pure
// functions of sizes and codes, so they can be tested without a window.

namespace view {

// Where the device's picture lies in the window: turned a quarter turn counter-clockwise when
// `rotation` is 90, scaled by a whole factor, centred.
struct Layout {
    int x = 0;
    int y = 0;
    int width = 0; // on the window, after turning and scaling
    int height = 0;
    int scale = 1;
};
Layout pictureLayout(int windowWidth, int windowHeight, int deviceWidth, int deviceHeight, int rotation);

// The turn in force: the one asked for (0 or 90), else none on a display taller than wide, where
// the device's own upright picture fits best, and a quarter turn on a landscape or unknown display.
int chooseRotation(int asked, int displayWidth, int displayHeight);

// An arrow key as the viewer sees it becomes the device's key that moves the same way on the turned
// picture; every other code passes unchanged.
int deviceKey(int viewerKey, int rotation);

// A window pixel as a device pixel. Points off the picture are clamped to its nearest edge; the
// result tells whether the point was on the picture.
bool windowToDevice(int wx, int wy, int windowWidth, int windowHeight, int deviceWidth, int deviceHeight,
                    int rotation, int& dx, int& dy);

// A stick axis (-32768..32767) past its dead zone counts as one press in its direction: returns -1 or
// +1 on the move that crosses it, 0 otherwise. `held` remembers the direction until the stick comes
// back well inside the dead zone.
int stickPress(int value, int& held);

} // namespace view
