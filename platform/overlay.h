#pragma once

#include "qnamespace.h"
#include "qpixmap.h"

// Something shown over the game while the game stands still: a table, an entry, a card. Every host
// shows it the same way, in the picture it presents and never in the game's own frame: the game's
// last frame dimmed, and the overlay's picture centred over it.
// How many times larger than drawn a card of `card` pixels shows on `screen`: the most whole times
// that leave a quarter of the screen free around it, so that the game's small font reads on a large
// screen as on a small one; at least once.
inline int overlayScale(QSize screen, QSize card)
{
    constexpr int freeNumerator = 3, freeDenominator = 4;
    if (card.width() <= 0 || card.height() <= 0)
        return 1;
    const int across = screen.width() * freeNumerator / freeDenominator / card.width();
    const int down = screen.height() * freeNumerator / freeDenominator / card.height();
    return across < 1 || down < 1 ? 1 : (across < down ? across : down);
}

class Overlay {
public:
    virtual ~Overlay() = default;

    // The overlay's picture for a screen of `screen` pixels, in the device's orientation (the hand
    // in force turns it as it turns the game's text); clear pixels show the dimmed frame, and a
    // picture larger than the screen is cut evenly. Drawn when the overlay opens and after every
    // key or press it takes, and again when the program calls QApplication::updateOverlay().
    virtual QPixmap draw(QSize screen) const = 0;

    // A key pressed while the overlay shows, as the game would have received it (arrows already
    // turned back to the device's). Releases do not come here; a held key's repeats do, as presses,
    // because that is how a replay of the run plays them.
    virtual void keyPressed(int code) { (void)code; }
    // A stylus press while the overlay shows, in pixels of the game's screen.
    virtual void pointerPressed(QPoint at) { (void)at; }
};
