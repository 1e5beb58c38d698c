// The still starfield behind the actors: scattered once per game, drawn in every play frame.
#include "gamewidget.h"
#include "random.h"

#include <algorithm>

namespace {

// Sizes 1 to 4 in the proportion 4 : 3 : 3 : 2, colours 0 to 3 in the proportion 7 : 2 : 2 : 1.
constexpr int starSizes[12] = {1, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4};
constexpr int starColours[12] = {0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 3};

// Star centres keep this many columns clear for the status panel.
constexpr int panelDepth = 20;

// A random draw reduced to 0..range-1; a range of 0 or less (a screen too small to hold the field)
// gives 0, so the draw is still taken and the sequence of numbers stays the same.
int pickBelow(int range)
{
    const int r = korvane::drawRandom();
    return range > 0 ? r % range : 0;
}

} // namespace

void GameWidget::makeStars()
{
    std::fill(std::begin(stars), std::end(stars), Star{});
    for (Star& star : stars) {
        star.x = pickBelow(screenHeight);
        star.y = pickBelow(screenWidth - panelDepth);
        star.size = starSizes[pickBelow(12)];
        star.colour = starColours[pickBelow(12)];
    }
    // Stored already turned: the panel lies at the other edge for the left hand.
    if (lefthand) {
        for (Star& star : stars)
            star.y = screenWidth - star.y;
    }
}

void GameWidget::drawStars(QPainter& p)
{
    for (const Star& star : stars) {
        // Each ring of the plus sign is dimmer: 255, 127, 85, 63.
        for (int i = 0; i < star.size; ++i) {
            const int c = 255 / (i + 1);
            switch (star.colour) {
            case 0:
                p.setPen(QColor(c, c, c));
                break;
            case 1:
                p.setPen(QColor(c / 2, c / 2, c));
                break;
            case 2:
                p.setPen(QColor(c, c, 0));
                break;
            case 3:
                p.setPen(QColor(c, 0, 0));
                break;
            default:
                break;
            }
            if (i == 0) {
                p.drawPoint(star.y, star.x);
            } else {
                p.drawPoint(star.y, star.x + i);
                p.drawPoint(star.y, star.x - i);
                p.drawPoint(star.y + i, star.x);
                p.drawPoint(star.y - i, star.x);
            }
        }
    }
}
