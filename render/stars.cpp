// The still starfield behind the actors: scattered once per game, drawn in every play frame.
#include "gamewidget.h"
#include "random.h"
#include "screens.h"

#include <algorithm>
#include <cstdint>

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

struct KeptStars {
    bool used = false;
    Star stars[GameWidget::starCount];
    PaintRecording pixels;
};

bool sameStars(const Star* a, const Star* b)
{
    return std::equal(a, a + GameWidget::starCount, b, [](const Star& s, const Star& t) {
        return s.x == t.x && s.y == t.y && s.size == t.size && s.colour == t.colour;
    });
}

// The stars stand still for a whole game: kept as their pixels, for a few starfields at once (several
// widgets, several sizes), per thread as painting is.
constexpr int keptFields = 4;

KeptStars& keptStarsFor(const Star* stars)
{
    thread_local KeptStars kept[keptFields];
    uint32_t hash = 0;
    for (int i = 0; i < GameWidget::starCount; ++i)
        hash = hash * 31u + static_cast<uint32_t>(stars[i].x) * 7u + static_cast<uint32_t>(stars[i].y);
    return kept[hash % keptFields];
}

// Each star a plus sign of one to four rings.
void drawStarsAfresh(const Star* stars, QPainter& p)
{
    for (int s = 0; s < GameWidget::starCount; ++s) {
        const Star& star = stars[s];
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
    KeptStars& kept = keptStarsFor(stars);
    const bool same = kept.used && sameStars(kept.stars, stars);
    kept.used = true;
    std::copy(std::begin(stars), std::end(stars), std::begin(kept.stars));
    korvane::drawKept(p, kept.pixels, same, [&] { drawStarsAfresh(stars, p); });
}
