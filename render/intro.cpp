// The intro: three pages (title, controls and enemies, bonuses) cycling under the two prompts.
#include "gamewidget.h"
#include "screens.h"

namespace {

// The column of images stands 20 pixels longer than on the game-over screen, which puts the
// mothership level with the heading of the enemies' text.
constexpr int introColumnSpread = 20;

// Both logos are 200 by 265.
constexpr int logoHeight = 265;

constexpr int textX = 65;
constexpr int bonusTextX = 60;
// Wrapping stops this far before the far edge of the logical frame.
constexpr int wrapMargin = 20;
// Bonus images and their texts stand one above the other, this far apart.
constexpr int bonusStep = 35;

} // namespace

void GameWidget::drawIntro()
{
    korvane::composeFrame(*this, korvane::black, [this](QPainter& p) {
        int page = (stateTicks / introPageTicks) % introPages;
        if (page < 0)
            page += introPages;
        const int wrap = screenHeight - wrapMargin;

        // Images go straight to screen pixels; only the texts pass through the logical frame.
        if (page == 0) {
            p.drawPixmap(lefthand ? 0 : 40, (screenHeight - logoHeight) / 2, logoPixmap[lefthand ? 1 : 0], 0,
                         0, -1, -1);
        } else if (page == 1) {
            korvane::drawImageColumn(*this, p, introColumnSpread);
            // Each hand has its own text, naming its own keys. The right hand's has two spaces after
            // "USING": the text is the key its translations are found by, so it stays as it is.
            const QString navigation =
                lefthand ? tr("NAVIGATING\n\nJUMP BETWEEN THE BEAMS USING CURSOR UP/DOWN KEYS. USE SPACE OR "
                              "CURSOR RIGHT TO FIRE A BULLET, CURSOR LEFT TO DROP A BOMB")
                         : tr("NAVIGATING\n\nJUMP BETWEEN THE BEAMS USING  CURSOR UP/DOWN KEYS. USE SPACE OR "
                              "CURSOR LEFT TO FIRE A BULLET, CURSOR RIGHT TO DROP A BOMB");
            drawPixmapText(p, textX, 20, wrap, navigation.latin1());
            drawPixmapText(
                p, textX, 100, wrap,
                tr("THE ENEMIES\n\nTHE MINERS TRY TO KILL YOU BY DROPPING A MINE ON THE BEAM YOU "
                   "ARE USING\nTHE MOTHERSHIP HAS NO WEAPONS, BUT YOU GET A BONUS IF YOU DESTROY IT")
                    .latin1());
        } else {
            for (int k = 0; k < bonusKinds; ++k) {
                if (lefthand)
                    p.drawPixmap(20 + bonusStep * k, screenHeight - 43, bonusPixmap[0][k], 0, 0, -1, -1);
                else
                    p.drawPixmap(screenWidth - 31 - bonusStep * k, 20, bonusPixmap[0][k], 0, 0, -1, -1);
            }
            // In the order of BonusKind, each level with its image.
            const QString texts[bonusKinds] = {
                tr("THIS BONUS INCREASES YOUR GUN STRENGTH"),
                tr("THIS BONUS INCREASES YOUR SHIELD STRENGTH"),
                tr("THIS BONUS INCREASES YOUR FUEL"),
                tr("THIS BONUS GIVES YOU A BOMB THAT DESTROYS ALL ENEMIES"),
                tr("THIS BONUS GIVES YOU AN EXTRA LIVE"),
            };
            for (int k = 0; k < bonusKinds; ++k)
                drawPixmapText(p, bonusTextX, 20 + bonusStep * k, wrap, texts[k].latin1());
        }

        korvane::drawPrompts(*this, p);
    });
}
