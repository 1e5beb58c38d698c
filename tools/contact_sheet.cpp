// Shows the game's images for a look by eye: contact_sheet OUTPUT_FOLDER
//
// Writes three pictures, each turned the way the player holds the device:
//   sheet.png    every image the game loads, enlarged 4 times, on a grey ground;
//   frame_r.png  a 240 by 320 screen with the title, sprites and texts, right-handed, enlarged 3 times;
//   frame_l.png  the same screen left-handed.
#include "gamewidget.h"
#include "pngio.h"
#include "qpeapplication.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Pixels lie row by row as 0xAARRGGBB, so (x, y) is px[y * w + x]. Rows can be cut from the end
// without moving the others, but a new w would shift every row. at() does no range check; its
// callers keep to the picture.
struct Picture {
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    Picture(int width, int height, uint32_t fill) : w(width), h(height), px(size_t(width) * height, fill) {}
    uint32_t& at(int x, int y) { return px[size_t(y) * w + x]; }
};

Picture fromPixmap(const QPixmap& pixmap)
{
    Picture p(pixmap.width(), pixmap.height(), 0);
    for (int y = 0; y < p.h; y++)
        for (int x = 0; x < p.w; x++)
            p.at(x, y) = pixmap.pixel(x, y);
    return p;
}

// A quarter turn counter-clockwise: how a right-handed player sees the screen.
Picture turnLeft(Picture& in)
{
    // Width and height swap. The right-hand column becomes the top row: in a picture 3 wide, (2,
    // 0) goes to (0, 3 - 1 - 2) = (0, 0).
    Picture out(in.h, in.w, 0);
    for (int y = 0; y < in.h; y++)
        for (int x = 0; x < in.w; x++)
            out.at(y, in.w - 1 - x) = in.at(x, y);
    return out;
}

// A quarter turn clockwise: how a left-handed player sees the screen.
Picture turnRight(Picture& in)
{
    // Here the left-hand column becomes the top row: on a 240 by 320 screen, (0, 0) goes to (319,
    // 0).
    Picture out(in.h, in.w, 0);
    for (int y = 0; y < in.h; y++)
        for (int x = 0; x < in.w; x++)
            out.at(in.h - 1 - y, x) = in.at(x, y);
    return out;
}

// Lays a straight-alpha colour over an opaque one. The alpha of `under` is ignored and the result
// is opaque. Adding 127 rounds to the nearest: 255 at alpha 128 over 0 gives (32640 + 127) / 255 =
// 128.
uint32_t blend(uint32_t under, uint32_t over)
{
    uint32_t a = over >> 24;
    uint32_t out = 0xff000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t u = (under >> shift) & 0xff, o = (over >> shift) & 0xff;
        out |= ((o * a + u * (255 - a) + 127) / 255) << shift;
    }
    return out;
}

// Enlarges by repeating pixels: at zoom 4, columns 0 to 3 all read image column 0. Only the right
// and bottom edges are clipped, so left and top must not be negative.
void place(Picture& sheet, Picture& image, int left, int top, int zoom)
{
    for (int y = 0; y < image.h * zoom; y++)
        for (int x = 0; x < image.w * zoom; x++)
            if (left + x < sheet.w && top + y < sheet.h)
                sheet.at(left + x, top + y) =
                    blend(sheet.at(left + x, top + y), image.at(x / zoom, y / zoom));
}

bool writePicture(const std::string& path, const Picture& p)
{
    bool ok = png::writeArgb(path, p.px.data(), p.w, p.h);
    std::printf("%s %s\n", ok ? "wrote" : "could not write", path.c_str());
    return ok;
}

bool writeSheet(const GameWidget& game, const std::string& folder)
{
    // The order matters: the loop below knows the left-handed text and logo by their places, 1 and
    // 3.
    std::vector<const QPixmap*> images = {&game.textPixmap[0], &game.textPixmap[1], &game.logoPixmap[0],
                                          &game.logoPixmap[1], &game.bombPixmap[0], &game.bombPixmap[1]};
    for (int k = 0; k < 5; k++)
        for (int s = 0; s < 4; s++)
            images.push_back(&game.bonusPixmap[s][k]);
    for (int i = 0; i < 4; i++)
        images.push_back(&game.bulletPixmap[i]);
    for (int i = 0; i < 4; i++)
        images.push_back(&game.minePixmap[i]);
    images.push_back(&game.shipPixmap[0]);
    images.push_back(&game.shipPixmap[1]);
    images.push_back(&game.mothershipPixmap);
    for (int i = 0; i < 6; i++)
        images.push_back(&game.enemyPixmap[i]);
    for (int f = 0; f < 23; f++)
        images.push_back(&game.bigExplosionPixmap[f]);
    // With these the list holds 6 + 20 + 4 + 4 + 2 + 1 + 6 + 23 + 23 = 89 images, as many as
    // draw_assets writes.
    for (int f = 0; f < 23; f++)
        images.push_back(&game.smallExplosionPixmap[f]);

    const int zoom = 4, gap = 8, width = 1400;
    Picture sheet(width, 2400, 0xff303038u);
    int x = gap, y = gap, rowDeep = 0, bottom = 0;
    for (size_t i = 0; i < images.size(); i++) {
        Picture stored = fromPixmap(*images[i]);
        // The `_l` twins are seen by a left-handed player; everything else as a right-handed one sees it.
        bool leftTwin = i == 1 || i == 3 || images[i] == &game.shipPixmap[1];
        Picture seen = leftTwin ? turnRight(stored) : turnLeft(stored);
        // Starts a new row when the image would cross the right margin at 1392. An image over 1384
        // wide once enlarged does so even at a row's start, which only moves it down by one more
        // gap.
        if (x + seen.w * zoom > width - gap) {
            x = gap;
            y += rowDeep + gap;
            rowDeep = 0;
        }
        place(sheet, seen, x, y, zoom);
        x += seen.w * zoom + gap;
        rowDeep = std::max(rowDeep, seen.h * zoom);
        bottom = y + rowDeep + gap;
    }
    // Trims the unused ground below the last row; the minimum keeps the height within the rows
    // allocated.
    sheet.h = std::min(sheet.h, bottom);
    sheet.px.resize(size_t(sheet.w) * sheet.h);
    std::printf("%zu images\n", images.size());
    return writePicture(folder + "/sheet.png", sheet);
}

// Sets the handedness and screen size on the game itself and leaves them set, so each call must
// set its own.
bool writeFrame(GameWidget& game, bool lefthand, const std::string& path)
{
    game.lefthand = lefthand;
    game.screenWidth = 240;
    game.screenHeight = 320;
    QPixmap screen(240, 320);
    {
        // The inner block ends the painter before the screen's pixels are read back.
        QPainter p(&screen);
        p.fillRect(0, 0, 240, 320, QBrush(QColor(0, 0, 0)));
        // The stored logo is 200 wide, so 40 puts it against the right edge of the 240, and 0
        // against the left. Either edge becomes the top once the frame is turned.
        int logoX = lefthand ? 0 : 40;
        p.drawPixmap(logoX, (320 - 265) / 2, game.logoPixmap[lefthand ? 1 : 0]);
        game.drawPixmapText(p, 0, 0, 0, "SCORE: 1234 LIVES: 3");
        game.drawPixmapTextCentered(p, 0, 204, 320, "PRESS CURSOR UP/DOWN TO FLIP DISPLAY");
        game.drawPixmapTextCentered(p, 0, 214, 320, "PRESS SPACE TO START");
        // Every glyph of the font, codes 33 to 90, with a space before the A.
        game.drawPixmapText(p, 8, 224, 300, "!\"#$%&'()*+,-./0123456789:;<=>?@ ABCDEFGHIJKLMNOPQRSTUVWXYZ");
        game.drawSprite(p, game.enemyPixmap[0], 30, 150);
        game.drawSprite(p, game.mothershipPixmap, 290, 120);
        game.drawSprite(p, game.bonusPixmap[0][2], 60, 180);
        game.drawSprite(p, game.bigExplosionPixmap[5], 270, 175);
        game.drawSprite(p, game.minePixmap[0], 20, 190);
        game.drawSprite(p, game.bulletPixmap[0], 160, 150);
    }
    Picture seen = fromPixmap(screen);
    Picture turned = lefthand ? turnRight(seen) : turnLeft(seen);
    Picture big(turned.w * 3, turned.h * 3, 0xff000000u);
    place(big, turned, 0, 0, 3);
    return writePicture(path, big);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: contact_sheet OUTPUT_FOLDER\n");
        return 2;
    }
    std::string folder = argv[1];
    std::filesystem::create_directories(folder);
    // The game widget reads and writes the handedness; keep that away from the user's settings.
    auto home = std::filesystem::temp_directory_path() / "korvane-contact-sheet";
    std::filesystem::create_directories(home);
    // Set before the application and the game are built, so that both start with the temporary
    // folder.
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);

    int appArgc = 3;
    char arg0[] = "contact_sheet", arg1[] = "-platform", arg2[] = "offscreen";
    char* appArgv[] = {arg0, arg1, arg2, nullptr};
    QPEApplication app(appArgc, appArgv);
    bool ok;
    {
        // The block destroys the game before its settings folder is removed.
        GameWidget game;
        ok = writeSheet(game, folder);
        // The call stands before `&& ok`, so the frame is written even when an earlier picture
        // failed.
        ok = writeFrame(game, false, folder + "/frame_r.png") && ok;
        ok = writeFrame(game, true, folder + "/frame_l.png") && ok;
    }
    std::filesystem::remove_all(home);
    return ok ? 0 : 1;
}
