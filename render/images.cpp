// The image set: every picture the game draws, decoded once from the images built into the program.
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
