// The desktop host's turning of keys and pointer positions, as pure functions.
#include "qnamespace.h"
#include "view.h"

#include <gtest/gtest.h>

namespace {

TEST(HostMapping, ArrowsTurnWithThePictureAndNothingElseDoes)
{
    const struct {
        int viewer, rotation, device;
    } cases[] = {
        {Qt::Key_Left, 90, Qt::Key_Up},     {Qt::Key_Up, 90, Qt::Key_Right},
        {Qt::Key_Right, 90, Qt::Key_Down},  {Qt::Key_Down, 90, Qt::Key_Left},
        {Qt::Key_Space, 90, Qt::Key_Space}, {Qt::Key_Escape, 90, Qt::Key_Escape},
        {Qt::Key_Enter, 90, Qt::Key_Enter}, {Qt::Key_Return, 90, Qt::Key_Return},
        {Qt::Key_Left, 0, Qt::Key_Left},    {Qt::Key_Up, 0, Qt::Key_Up},
        {Qt::Key_Right, 0, Qt::Key_Right},  {Qt::Key_Down, 0, Qt::Key_Down},
    };
    for (const auto& c : cases)
        EXPECT_EQ(view::deviceKey(c.viewer, c.rotation), c.device) << c.viewer << " at " << c.rotation;
}

TEST(HostMapping, APortraitDisplayShowsThePictureUnturnedUnlessTheCommandLineSays)
{
    const struct {
        int asked, displayWidth, displayHeight, rotation;
    } cases[] = {
        {-1, 1920, 1080, 90}, {-1, 1280, 1024, 90}, {-1, 1024, 1024, 90}, {-1, 600, 1024, 0},
        {-1, 1080, 1920, 0},  {-1, 1023, 1024, 0},  {-1, 0, 0, 90},       {-1, 0, 1024, 90},
        {0, 1920, 1080, 0},   {90, 600, 1024, 90},  {0, 600, 1024, 0},    {90, 1920, 1080, 90},
    };
    for (const auto& c : cases)
        EXPECT_EQ(view::chooseRotation(c.asked, c.displayWidth, c.displayHeight), c.rotation)
            << c.asked << " on " << c.displayWidth << "x" << c.displayHeight;
}

TEST(HostMapping, PictureTakesTheLargestWholeScaleThatFitsCentred)
{
    const struct {
        int windowWidth, windowHeight, rotation;
        view::Layout expected; // x, y, width, height, scale
    } cases[] = {
        {1280, 1024, 90, {0, 32, 1280, 960, 4}}, // 320x240 turned, four times
        {1279, 1024, 90, {159, 152, 960, 720, 3}},
        {1280, 1024, 0, {280, 32, 720, 960, 3}},  // 240x320 unturned
        {100, 100, 90, {-110, -70, 320, 240, 1}}, // too small: scale 1, cropped evenly
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.windowWidth) + "x" + std::to_string(c.windowHeight));
        view::Layout l = view::pictureLayout(c.windowWidth, c.windowHeight, 240, 320, c.rotation);
        EXPECT_EQ(l.x, c.expected.x);
        EXPECT_EQ(l.y, c.expected.y);
        EXPECT_EQ(l.width, c.expected.width);
        EXPECT_EQ(l.height, c.expected.height);
        EXPECT_EQ(l.scale, c.expected.scale);
    }
}

TEST(HostMapping, WindowPixelsTurnBackIntoDevicePixels)
{
    // A 240x320 device in a 1280x1024 window, turned: picture at (0, 32), 1280x960, scale 4.
    const struct {
        int wx, wy, rotation;
        bool inside;
        int dx, dy;
    } cases[] = {
        {0, 32, 90, true, 239, 0},      // the picture's top left is the device's top right
        {1279, 32, 90, true, 239, 319}, // top right: bottom right
        {0, 991, 90, true, 0, 0},       // bottom left: top left
        {1279, 991, 90, true, 0, 319},  {7, 39, 90, true, 238, 1}, // inside the second 4x4 block each way
        {640, 10, 90, false, 239, 160},                            // above the picture: clamped to its edge
        {640, 1000, 90, false, 0, 160},                            // below
        {280, 32, 0, true, 0, 0},                                  // unturned: picture at (280, 32), scale 3
        {999, 991, 0, true, 239, 319},  {279, 32, 0, false, 0, 0}, // just left of it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.wx) + "," + std::to_string(c.wy) + " at " + std::to_string(c.rotation));
        int dx = -1, dy = -1;
        EXPECT_EQ(view::windowToDevice(c.wx, c.wy, 1280, 1024, 240, 320, c.rotation, dx, dy), c.inside);
        EXPECT_EQ(dx, c.dx);
        EXPECT_EQ(dy, c.dy);
    }
}

TEST(HostMapping, StickPushesCountOncePastTheDeadZone)
{
    // A push to the right held and wobbling, let go, pushed left straight from the right.
    const struct {
        int value, press;
    } moves[] = {
        {3000, 0}, {12000, 1}, {30000, 0},   {9000, 0}, {12000, 0},
        {2000, 0}, {12000, 1}, {-32768, -1}, {0, 0},    {-5000, 0},
    };
    int held = 0;
    for (const auto& m : moves)
        EXPECT_EQ(view::stickPress(m.value, held), m.press) << m.value;
}

} // namespace
