// The image set and the quarter turn between the logical frame and the screen.
#include "gamewidget.h"

#include "embedded_images.h"

#include <cstdio>

namespace {

// A picture that is missing or fails to decode stays empty; the game runs on without it.
void loadImage(QPixmap& pixmap, const char* name)
{
    if (const EmbeddedImage* image = findEmbeddedImage(name))
        pixmap.loadFromData(image->data, *image->length, nullptr, QPixmap::Auto);
}

// The name of a numbered image, such as "enemy_3" or "big_expl_22".
const char* numbered(char (&name)[24], const char* stem, int number)
{
    std::snprintf(name, sizeof name, "%s%d", stem, number);
    return name;
}

} // namespace

void GameWidget::loadPixmaps()
{
    char name[24];
    loadImage(textPixmap[0], "text_r");
    loadImage(textPixmap[1], "text_l");
    loadImage(logoPixmap[0], "logo_r");
    loadImage(logoPixmap[1], "logo_l");
    loadImage(bombPixmap[0], "bomb_0");
    loadImage(bombPixmap[1], "bomb_1");
    // Colour by colour (in BonusKind order), the four sizes within each.
    static const char colourLetters[] = "brygm";
    for (int kind = 0; kind < bonusKinds; kind++)
        for (int size = 0; size < spriteSizes; size++) {
            std::snprintf(name, sizeof name, "bonus_%d%c", size, colourLetters[kind]);
            loadImage(bonusPixmap[size][kind], name);
        }
    for (int size = 0; size < spriteSizes; size++)
        loadImage(bulletPixmap[size], numbered(name, "bullet_", size));
    for (int size = 0; size < spriteSizes; size++)
        loadImage(minePixmap[size], numbered(name, "mine_", size));
    loadImage(shipPixmap[0], "korvane_r");
    loadImage(shipPixmap[1], "korvane_l");
    loadImage(mothershipPixmap, "mothership");
    for (int size = 0; size < enemySizes; size++)
        loadImage(enemyPixmap[size], numbered(name, "enemy_", size));
    for (int frame = 0; frame < explosionFrames; frame++)
        loadImage(bigExplosionPixmap[frame], numbered(name, "big_expl_", frame));
    for (int frame = 0; frame < explosionFrames; frame++)
        loadImage(smallExplosionPixmap[frame], numbered(name, "small_expl_", frame));
}

QPoint GameWidget::toScreen(int x, int y) const
{
    if (lefthand)
        return QPoint(y, screenHeight - x);
    return QPoint(screenWidth - y, x);
}

QPoint GameWidget::toLogical(int sx, int sy) const
{
    if (lefthand)
        return QPoint(screenHeight - sy, sx);
    return QPoint(sy, screenWidth - sx);
}

QPoint GameWidget::spriteCorner(int x, int y, int w, int h) const
{
    // The halves drop their remainder: an odd sprite sits square on the point, an even one reaches a
    // pixel further toward the screen's top left than toward its bottom right, in both orientations.
    if (lefthand)
        return QPoint(y - w / 2, screenHeight - x - h / 2);
    return QPoint(screenWidth - y - w / 2, x - h / 2);
}

void GameWidget::drawSprite(QPainter& p, const QPixmap& pixmap, int x, int y) const
{
    QPoint corner = spriteCorner(x, y, pixmap.width(), pixmap.height());
    p.drawPixmap(corner.x(), corner.y(), pixmap, 0, 0, -1, -1);
}

QRect GameWidget::toScreenRect(int x, int y, int a, int b) const
{
    if (lefthand)
        return QRect(y, screenHeight - x - a, b, a);
    return QRect(screenWidth - y - b, x, b, a);
}

int GameWidget::sizeBand(int depth)
{
    return (100 - depth) / 25;
}

int GameWidget::enemyBand(int depth)
{
    return ((100 - depth) * 10) / 125;
}
