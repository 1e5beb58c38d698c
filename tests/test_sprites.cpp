// The quarter turn between the logical frame and the screen, sprite placement and the depth bands.
#include "gamewidget.h"

#include <gtest/gtest.h>

namespace {

class SpritesTest : public testing::Test {
protected:
    GameWidget game;
    QPixmap screen{240, 320};

    void SetUp() override
    {
        game.screenWidth = 240;
        game.screenHeight = 320;
        game.lefthand = false;
    }

    // The bounding box of the pixels that a w by h opaque sprite centred on logical (x, y) paints.
    QRect paintedBy(int w, int h, int x, int y)
    {
        QPixmap sprite(w, h);
        for (int sy = 0; sy < h; sy++)
            for (int sx = 0; sx < w; sx++)
                sprite.setPixel(sx, sy, 0xffffffffu);
        QPainter p(&screen);
        p.fillRect(0, 0, 240, 320, QBrush(QColor(0, 0, 0)));
        game.drawSprite(p, sprite, x, y);
        p.end();
        int left = 240, top = 320, right = -1, bottom = -1;
        for (int sy = 0; sy < 320; sy++)
            for (int sx = 0; sx < 240; sx++)
                if (screen.pixel(sx, sy) == 0xffffffffu) {
                    left = std::min(left, sx);
                    right = std::max(right, sx);
                    top = std::min(top, sy);
                    bottom = std::max(bottom, sy);
                }
        return QRect(left, top, right - left + 1, bottom - top + 1);
    }
};

TEST_F(SpritesTest, TurnsPointsOntoTheScreenAndBack)
{
    struct Case {
        bool lefthand;
        int x, y;   // logical
        int sx, sy; // screen
    };
    const Case cases[] = {
        {false, 0, 0, 240, 0}, {false, 320, 240, 0, 320}, {false, 100, 30, 210, 100},
        {true, 0, 0, 0, 320},  {true, 320, 240, 240, 0},  {true, 100, 30, 30, 220},
    };
    for (const Case& c : cases) {
        game.lefthand = c.lefthand;
        EXPECT_EQ(game.toScreen(c.x, c.y), QPoint(c.sx, c.sy)) << c.lefthand << " " << c.x << "," << c.y;
        EXPECT_EQ(game.toLogical(c.sx, c.sy), QPoint(c.x, c.y)) << c.lefthand << " " << c.x << "," << c.y;
    }
    for (bool lefthand : {false, true}) {
        game.lefthand = lefthand;
        for (int x = -5; x <= 325; x += 11)
            for (int y = -3; y <= 243; y += 7) {
                QPoint s = game.toScreen(x, y);
                ASSERT_EQ(game.toLogical(s.x(), s.y()), QPoint(x, y)) << lefthand << " " << x << "," << y;
            }
    }
    // The two orientations are a half turn apart.
    game.lefthand = false;
    QPoint right = game.toScreen(77, 55);
    game.lefthand = true;
    QPoint left = game.toScreen(77, 55);
    EXPECT_EQ(QPoint(240 - right.x(), 320 - right.y()), left);
}

TEST_F(SpritesTest, CentresSpritesWithTheRemainderDropped)
{
    struct Case {
        bool lefthand;
        int w, h, x, y;
        QRect painted;
    };
    const Case cases[] = {
        // A 7 by 7 bullet: columns 240 - y - 3 .. + 3 and rows x - 3 .. x + 3, or turned.
        {false, 7, 7, 100, 50, QRect(187, 97, 7, 7)},
        {true, 7, 7, 100, 50, QRect(47, 217, 7, 7)},
        // A 20 by 20 explosion spans columns 240 - y - 10 .. 240 - y + 9.
        {false, 20, 20, 160, 120, QRect(110, 150, 20, 20)},
        // A 7 by 15 bonus uses halves 3 and 7; a 20 by 40 explosion 10 and 20.
        {false, 7, 15, 60, 80, QRect(157, 53, 7, 15)},
        {true, 7, 15, 60, 80, QRect(77, 253, 7, 15)},
        {true, 20, 40, 160, 120, QRect(110, 140, 20, 40)},
    };
    for (const Case& c : cases) {
        game.lefthand = c.lefthand;
        SCOPED_TRACE(testing::Message() << c.lefthand << " " << c.w << "x" << c.h);
        EXPECT_EQ(paintedBy(c.w, c.h, c.x, c.y), c.painted);
        EXPECT_EQ(game.spriteCorner(c.x, c.y, c.w, c.h), QPoint(c.painted.x, c.painted.y));
    }
}

TEST_F(SpritesTest, TurnsLogicalRectangles)
{
    // A status bar from logical (50, 10), 50 along x and 8 along y.
    EXPECT_EQ(game.toScreenRect(50, 10, 50, 8), QRect(222, 50, 8, 50));
    game.lefthand = true;
    EXPECT_EQ(game.toScreenRect(50, 10, 50, 8), QRect(10, 220, 8, 50));
    // A character cell at the origin: the screen's right edge, or its bottom-left corner.
    game.lefthand = false;
    EXPECT_EQ(game.toScreenRect(0, 0, 6, 9), QRect(231, 0, 9, 6));
    game.lefthand = true;
    EXPECT_EQ(game.toScreenRect(0, 0, 6, 9), QRect(0, 314, 9, 6));
}

TEST(DepthBands, PickTheImageSizeByDepth)
{
    struct Case {
        int depth, size, enemy;
    };
    const Case cases[] = {
        {0, 4, 8},  {1, 3, 7},   {25, 3, 6},  {26, 2, 5},  {37, 2, 5},   {38, 2, 4}, {50, 2, 4},
        {51, 1, 3}, {62, 1, 3},  {63, 1, 2},  {75, 1, 2},  {76, 0, 1},   {87, 0, 1}, {88, 0, 0},
        {99, 0, 0}, {100, 0, 0}, {101, 0, 0}, {110, 0, 0}, {113, 0, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GameWidget::sizeBand(c.depth), c.size) << "depth " << c.depth;
        EXPECT_EQ(GameWidget::enemyBand(c.depth), c.enemy) << "depth " << c.depth;
    }
}

} // namespace
