// The image set and the quarter turn between the logical frame and the screen.
#include "gamewidget.h"

#include "embedded_images.h"

namespace {

void loadImage(QPixmap& pixmap, const unsigned char* data, unsigned int length)
{
    // A picture that fails to decode stays empty; the game runs on without it.
    pixmap.loadFromData(data, length, nullptr, QPixmap::Auto);
}

} // namespace

#define KORVANE_LOAD(member, name) loadImage(member, name##_data_, name##_data_len)

void GameWidget::loadPixmaps()
{
    KORVANE_LOAD(textPixmap[0], text_r);
    KORVANE_LOAD(textPixmap[1], text_l);
    KORVANE_LOAD(logoPixmap[0], logo_r);
    KORVANE_LOAD(logoPixmap[1], logo_l);
    KORVANE_LOAD(bombPixmap[0], bomb_0);
    KORVANE_LOAD(bombPixmap[1], bomb_1);
    // Colour by colour, the four sizes within each.
    KORVANE_LOAD(bonusPixmap[0][BonusGuns], bonus_0b);
    KORVANE_LOAD(bonusPixmap[1][BonusGuns], bonus_1b);
    KORVANE_LOAD(bonusPixmap[2][BonusGuns], bonus_2b);
    KORVANE_LOAD(bonusPixmap[3][BonusGuns], bonus_3b);
    KORVANE_LOAD(bonusPixmap[0][BonusShield], bonus_0r);
    KORVANE_LOAD(bonusPixmap[1][BonusShield], bonus_1r);
    KORVANE_LOAD(bonusPixmap[2][BonusShield], bonus_2r);
    KORVANE_LOAD(bonusPixmap[3][BonusShield], bonus_3r);
    KORVANE_LOAD(bonusPixmap[0][BonusFuel], bonus_0y);
    KORVANE_LOAD(bonusPixmap[1][BonusFuel], bonus_1y);
    KORVANE_LOAD(bonusPixmap[2][BonusFuel], bonus_2y);
    KORVANE_LOAD(bonusPixmap[3][BonusFuel], bonus_3y);
    KORVANE_LOAD(bonusPixmap[0][BonusBomb], bonus_0g);
    KORVANE_LOAD(bonusPixmap[1][BonusBomb], bonus_1g);
    KORVANE_LOAD(bonusPixmap[2][BonusBomb], bonus_2g);
    KORVANE_LOAD(bonusPixmap[3][BonusBomb], bonus_3g);
    KORVANE_LOAD(bonusPixmap[0][BonusLife], bonus_0m);
    KORVANE_LOAD(bonusPixmap[1][BonusLife], bonus_1m);
    KORVANE_LOAD(bonusPixmap[2][BonusLife], bonus_2m);
    KORVANE_LOAD(bonusPixmap[3][BonusLife], bonus_3m);
    KORVANE_LOAD(bulletPixmap[0], bullet_0);
    KORVANE_LOAD(bulletPixmap[1], bullet_1);
    KORVANE_LOAD(bulletPixmap[2], bullet_2);
    KORVANE_LOAD(bulletPixmap[3], bullet_3);
    KORVANE_LOAD(minePixmap[0], mine_0);
    KORVANE_LOAD(minePixmap[1], mine_1);
    KORVANE_LOAD(minePixmap[2], mine_2);
    KORVANE_LOAD(minePixmap[3], mine_3);
    KORVANE_LOAD(shipPixmap[0], korvane_r);
    KORVANE_LOAD(shipPixmap[1], korvane_l);
    KORVANE_LOAD(mothershipPixmap, mothership);
    KORVANE_LOAD(enemyPixmap[0], enemy_0);
    KORVANE_LOAD(enemyPixmap[1], enemy_1);
    KORVANE_LOAD(enemyPixmap[2], enemy_2);
    KORVANE_LOAD(enemyPixmap[3], enemy_3);
    KORVANE_LOAD(enemyPixmap[4], enemy_4);
    KORVANE_LOAD(enemyPixmap[5], enemy_5);

    static const unsigned char* const bigData[explosionFrames] = {
        big_expl_0_data_,  big_expl_1_data_,  big_expl_2_data_,  big_expl_3_data_,  big_expl_4_data_,
        big_expl_5_data_,  big_expl_6_data_,  big_expl_7_data_,  big_expl_8_data_,  big_expl_9_data_,
        big_expl_10_data_, big_expl_11_data_, big_expl_12_data_, big_expl_13_data_, big_expl_14_data_,
        big_expl_15_data_, big_expl_16_data_, big_expl_17_data_, big_expl_18_data_, big_expl_19_data_,
        big_expl_20_data_, big_expl_21_data_, big_expl_22_data_};
    static const unsigned int* const bigLength[explosionFrames] = {
        &big_expl_0_data_len,  &big_expl_1_data_len,  &big_expl_2_data_len,  &big_expl_3_data_len,
        &big_expl_4_data_len,  &big_expl_5_data_len,  &big_expl_6_data_len,  &big_expl_7_data_len,
        &big_expl_8_data_len,  &big_expl_9_data_len,  &big_expl_10_data_len, &big_expl_11_data_len,
        &big_expl_12_data_len, &big_expl_13_data_len, &big_expl_14_data_len, &big_expl_15_data_len,
        &big_expl_16_data_len, &big_expl_17_data_len, &big_expl_18_data_len, &big_expl_19_data_len,
        &big_expl_20_data_len, &big_expl_21_data_len, &big_expl_22_data_len};
    static const unsigned char* const smallData[explosionFrames] = {
        small_expl_0_data_,  small_expl_1_data_,  small_expl_2_data_,  small_expl_3_data_,
        small_expl_4_data_,  small_expl_5_data_,  small_expl_6_data_,  small_expl_7_data_,
        small_expl_8_data_,  small_expl_9_data_,  small_expl_10_data_, small_expl_11_data_,
        small_expl_12_data_, small_expl_13_data_, small_expl_14_data_, small_expl_15_data_,
        small_expl_16_data_, small_expl_17_data_, small_expl_18_data_, small_expl_19_data_,
        small_expl_20_data_, small_expl_21_data_, small_expl_22_data_};
    static const unsigned int* const smallLength[explosionFrames] = {
        &small_expl_0_data_len,  &small_expl_1_data_len,  &small_expl_2_data_len,  &small_expl_3_data_len,
        &small_expl_4_data_len,  &small_expl_5_data_len,  &small_expl_6_data_len,  &small_expl_7_data_len,
        &small_expl_8_data_len,  &small_expl_9_data_len,  &small_expl_10_data_len, &small_expl_11_data_len,
        &small_expl_12_data_len, &small_expl_13_data_len, &small_expl_14_data_len, &small_expl_15_data_len,
        &small_expl_16_data_len, &small_expl_17_data_len, &small_expl_18_data_len, &small_expl_19_data_len,
        &small_expl_20_data_len, &small_expl_21_data_len, &small_expl_22_data_len};
    for (int f = 0; f < explosionFrames; f++)
        loadImage(bigExplosionPixmap[f], bigData[f], *bigLength[f]);
    for (int f = 0; f < explosionFrames; f++)
        loadImage(smallExplosionPixmap[f], smallData[f], *smallLength[f]);
}

#undef KORVANE_LOAD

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
