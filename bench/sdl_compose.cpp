/*
 * Paints one playing frame of a GameWidget with SDL into a surface in memory, then copies it to a
 * second surface that stands for the window. composePlaying() drives it: it clears the frame and
 * calls the passes for gauges, beams, stars and actors, which read the game's fields through g_
 * and change none of them. Most positions are in the game's turned coordinates and pass through
 * its own conversion functions before they reach the surface. Pictures, fills and points write to
 * frame_ directly, while lines go through renderer_, which targets that same surface.
 */
#include "sdl_compose.h"

#include <cstdio>
#include <cstring>

namespace bench {

namespace {

// Packs an opaque pixel in the surfaces' ARGB8888 layout. Each part must lie in 0 to 255, since a
// larger one would spill into its neighbour.
Uint32 argb(int r, int g, int b)
{
    return 0xff000000u | static_cast<Uint32>(r) << 16 | static_cast<Uint32>(g) << 8 | static_cast<Uint32>(b);
}

} // namespace

SdlComposer::SdlComposer(const GameWidget& game) : g_(game)
{
    frame_ = SDL_CreateRGBSurfaceWithFormat(0, g_.screenWidth, g_.screenHeight, 32, SDL_PIXELFORMAT_ARGB8888);
    window_ =
        SDL_CreateRGBSurfaceWithFormat(0, g_.screenWidth, g_.screenHeight, 32, SDL_PIXELFORMAT_ARGB8888);
    // The finished frame reaches the window as a plain copy, as ours does with opaque pixels.
    SDL_SetSurfaceBlendMode(frame_, SDL_BLENDMODE_NONE);
    // The renderer is bound to frame_, so the surface has to exist first and outlive it.
    renderer_ = SDL_CreateSoftwareRenderer(frame_);
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
}

SdlComposer::~SdlComposer()
{
    // These surfaces borrow the pixmaps' pixels, so freeing them releases SDL's header and leaves
    // the game's images intact.
    for (auto& [pixmap, surface] : images_)
        SDL_FreeSurface(surface);
    SDL_DestroyRenderer(renderer_);
    SDL_FreeSurface(window_);
    SDL_FreeSurface(frame_);
}

// Wraps a pixmap once and finds it again by its address, so a pixmap must neither move nor replace
// its pixels while the composer lives.
SDL_Surface* SdlComposer::image(const QPixmap& pixmap)
{
    auto found = images_.find(&pixmap);
    if (found != images_.end())
        return found->second;
    // The same pixels, not a copy: SDL reads the image where the game keeps it.
    SDL_Surface* s =
        SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pixmap.bits()), pixmap.width(),
                                           pixmap.height(), 32, pixmap.width() * 4, SDL_PIXELFORMAT_ARGB8888);
    if (s)
        SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_BLEND);
    // A failed wrap is stored as null too, so it is not tried again.
    images_[&pixmap] = s;
    return s;
}

// A negative sw or sh means from sx or sy to the image's far edge. SDL takes the size from src and
// clips at the frame's borders, so callers may pass positions partly outside.
void SdlComposer::blit(const QPixmap& pixmap, int x, int y, int sx, int sy, int sw, int sh)
{
    if (pixmap.isNull())
        return;
    SDL_Surface* s = image(pixmap);
    SDL_Rect src{sx, sy, sw < 0 ? pixmap.width() - sx : sw, sh < 0 ? pixmap.height() - sy : sh};
    SDL_Rect dst{x, y, 0, 0};
    SDL_BlitSurface(s, &src, frame_, &dst);
}

void SdlComposer::sprite(const QPixmap& pixmap, int x, int y)
{
    QPoint corner = g_.spriteCorner(x, y, pixmap.width(), pixmap.height());
    blit(pixmap, corner.x(), corner.y());
}

// Uses the colour last set on the renderer; beams() sets it before its first line.
void SdlComposer::line(int x1, int y1, int x2, int y2)
{
    SDL_RenderDrawLine(renderer_, x1, y1, x2, y2);
}

void SdlComposer::logicalLine(int x1, int y1, int x2, int y2)
{
    QPoint a = g_.toScreen(x1, y1);
    QPoint b = g_.toScreen(x2, y2);
    line(a.x(), a.y(), b.x(), b.y());
}

// Writes to memory without SDL's clipping, hence the bounds test. The pitch is in bytes, so it is
// divided by 4 to step in pixels.
void SdlComposer::point(int x, int y, Uint32 colour)
{
    if (x < 0 || y < 0 || x >= frame_->w || y >= frame_->h)
        return;
    static_cast<Uint32*>(frame_->pixels)[y * (frame_->pitch / 4) + x] = colour;
}

void SdlComposer::fill(int x, int y, int w, int h, Uint32 colour)
{
    SDL_Rect r{x, y, w, h};
    SDL_FillRect(frame_, &r, colour);
}

void SdlComposer::text(int x, int y, const char* s)
{
    // The bitmap font as the game draws an unwrapped line: one glyph of the turned strip per byte.
    const QPixmap& strip = g_.textPixmap[g_.lefthand ? 1 : 0];
    int px = x, py = y;
    for (; *s; ++s) {
        unsigned char c = static_cast<unsigned char>(*s);
        // The strip holds '!' (33) to 'Z' (90), 6 pixels apart. 'A' (65) starts at 6 * 32 = 192,
        // or at 6 * 25 = 150 in the left-hand strip, which runs backwards.
        if (c >= 33 && c <= 90) {
            if (g_.lefthand)
                blit(strip, py, g_.screenHeight - px - 6, 0, 6 * (90 - c), 9, 6);
            else
                blit(strip, g_.screenWidth - py - 9, px, 0, 6 * (c - 33), 9, 6);
            px += 7;
        } else if (c == ' ') {
            px += 7;
        } else {
            py += 10;
            px = x;
        }
    }
}

void SdlComposer::stats()
{
    struct Gauge {
        const char* label;
        int value, low, mid, max;
    };
    const Gauge gauges[5] = {{"GUNS:", g_.guns, 10, 25, GameWidget::fullGauge},
                             {"SHIELD:", g_.shield, 25, 50, GameWidget::fullGauge},
                             {"FUEL:", g_.fuel, 10, 25, GameWidget::fullGauge},
                             {"BOMBS:", g_.bombs, 0, 0, GameWidget::maxBombs},
                             {"LIVES:", g_.lives, 1, 2, GameWidget::maxLives}};
    // Three columns of two rows, the sixth cell being the score. With a screenHeight of 320, colW
    // is 110 and a bar is 50 long; at 172 or less no length remains and the labels stand alone.
    const int colW = (g_.screenHeight + 10) / 3;
    const int length = colW - 60;
    for (int i = 0; i <= 5; ++i) {
        const int x = (i / 2) * colW, y = (i % 2) * 10;
        if (i == 5) {
            text(x, y, "SCORE:");
            char digits[32];
            std::snprintf(digits, sizeof digits, "%d", g_.score);
            // Aligns the score with the bars' right end: four digits take 7 * 4 - 1 = 27, as the
            // last needs no gap.
            text(x + 50 + length - (7 * static_cast<int>(std::strlen(digits)) - 1), y, digits);
            continue;
        }
        const Gauge& gauge = gauges[i];
        text(x, y, gauge.label);
        // Limits are inclusive: guns are red up to 10, yellow up to 25, then green. Bombs have
        // both limits at 0, so they are never yellow.
        const Uint32 colour = gauge.value <= gauge.low   ? argb(255, 0, 0)
                              : gauge.value <= gauge.mid ? argb(255, 255, 0)
                                                         : argb(0, 255, 0);
        if (length <= 0)
            continue;
        const int filled = std::min(gauge.value * length / gauge.max, length);
        // The outline is needed just for a partly filled bar, since a full one covers it.
        if (filled < length) {
            QRect o = g_.toScreenRect(x + 50, y, length, 8);
            fill(o.x, o.y, o.w, 1, colour);
            fill(o.x, o.y + o.h - 1, o.w, 1, colour);
            fill(o.x, o.y + 1, 1, o.h - 2, colour);
            fill(o.x + o.w - 1, o.y + 1, 1, o.h - 2, colour);
        }
        if (filled > 0) {
            QRect f = g_.toScreenRect(x + 50, y, filled, 8);
            fill(f.x, f.y, f.w, f.h, colour);
        }
    }
}

void SdlComposer::beams()
{
    SDL_SetRenderDrawColor(renderer_, 0, 0, 192, 255);
    for (const Beam& beam : g_.beams)
        logicalLine(beam.farX, g_.horizonY, beam.nearX, g_.baseY);
    // The extra lines beside the playable beams repeat the spacing of the first two, at the
    // horizon and at the base alike.
    const int farStep = g_.beams[1].farX - g_.beams[0].farX;
    const int nearStep = g_.beams[1].nearX - g_.beams[0].nearX;
    int f = g_.beams[0].farX - farStep, n = g_.beams[0].nearX - nearStep;
    logicalLine(f, g_.horizonY, n, g_.baseY);
    // Without the farStep test a step of zero would never move f, and the loop would not end.
    while (farStep > 0 && (f -= farStep) >= 0) {
        n -= nearStep;
        logicalLine(f, g_.horizonY, n, g_.baseY);
    }
    f = g_.beams[GameWidget::beamCount - 1].farX + farStep;
    n = g_.beams[GameWidget::beamCount - 1].nearX + nearStep;
    logicalLine(f, g_.horizonY, n, g_.baseY);
    while (farStep > 0 && (f += farStep) <= g_.screenHeight) {
        n += nearStep;
        logicalLine(f, g_.horizonY, n, g_.baseY);
    }
    logicalLine(0, g_.horizonY, g_.screenHeight, g_.horizonY);
    // The cross lines come one depth nearer each tick. Phase 0 gives depths 9, 19 to 99 and phase
    // 9 gives 0, 10 to 90; on the wrap a new line enters at 99, so the motion looks unbroken.
    const int phase = g_.gameTicks % 10;
    for (int k = 0; k < 10; ++k) {
        const int y = g_.getYCoord(0, 10 * k + 9 - phase);
        logicalLine(0, y, g_.screenHeight, y);
    }
}

void SdlComposer::stars()
{
    for (const Star& star : g_.stars) {
        for (int i = 0; i < star.size; ++i) {
            // Arms fade outward from the centre: 255, 127, 85 and so on.
            const int c = 255 / (i + 1);
            const Uint32 colours[4] = {argb(c, c, c), argb(c / 2, c / 2, c), argb(c, c, 0), argb(c, 0, 0)};
            const Uint32 colour = colours[star.colour & 3];
            if (i == 0) {
                // Stars skip toScreen(): their y is used as the screen's x, whichever hand is set.
                // Arms that cross the edge are dropped by point().
                point(star.y, star.x, colour);
            } else {
                point(star.y, star.x + i, colour);
                point(star.y, star.x - i, colour);
                point(star.y + i, star.x, colour);
                point(star.y - i, star.x, colour);
            }
        }
    }
}

// Later pictures cover earlier ones, so the order matters: the ship goes over the bomb, and
// explosions go over everything else here.
void SdlComposer::actors()
{
    if (g_.mothershipX != GameWidget::noMothership)
        sprite(g_.mothershipPixmap, g_.mothershipX, g_.horizonY);
    for (int i = 0; i < g_.bonusCount; ++i) {
        const Bonus& b = g_.bonuses[i];
        const int band = GameWidget::sizeBand(b.depth);
        // Four sizes are stored in reverse order of band, so band 0 takes picture 3. A band of 4
        // or more would give a negative index and is not drawn.
        if (band < 4)
            sprite(g_.bonusPixmap[3 - band][b.kind], g_.getXCoord(b.beam, b.depth),
                   g_.getYCoord(b.beam, b.depth));
    }
    for (int i = 0; i < g_.enemyCount; ++i) {
        const Enemy& e = g_.enemies[i];
        const int band = GameWidget::enemyBand(e.depth);
        if (band < 0 || band > 5)
            continue;
        const QPixmap& image = g_.enemyPixmap[5 - band];
        // At depth 100 an enemy still flies along the horizon at its own x; below that its beam
        // and depth decide the place.
        if (e.depth >= 100)
            sprite(image, e.x, g_.horizonY);
        else
            sprite(image, g_.getXCoord(e.beam, e.depth), g_.getYCoord(e.beam, e.depth));
    }
    for (int i = 0; i < g_.bulletCount; ++i) {
        const Bullet& b = g_.bullets[i];
        const int band = GameWidget::sizeBand(b.depth);
        if (band < 4)
            sprite(g_.bulletPixmap[3 - band], g_.getXCoord(b.beam, b.depth), g_.getYCoord(b.beam, b.depth));
    }
    for (int i = 0; i < g_.mineCount; ++i) {
        const Mine& m = g_.mines[i];
        const int band = GameWidget::sizeBand(m.depth);
        if (band < 4)
            sprite(g_.minePixmap[3 - band], g_.getXCoord(m.beam, m.depth), g_.getYCoord(m.beam, m.depth));
    }
    if (g_.bombTicks > 0)
        sprite(g_.bombPixmap[g_.bombTicks > 10 ? 1 : 0], g_.bombX, g_.bombY);
    ship();
    for (int i = 0; i < g_.explosionCount; ++i) {
        const Explosion& e = g_.explosions[i];
        sprite(e.big ? g_.bigExplosionPixmap[e.frame] : g_.smallExplosionPixmap[e.frame], e.x, e.y);
    }
}

void SdlComposer::ship()
{
    const QPixmap& image = g_.shipPixmap[g_.lefthand ? 1 : 0];
    const int half = g_.screenHeight / 2;
    // The lean grows with the ship's distance from the middle and is kept in thousandths, so that
    // the division per column loses little. The product is formed in 64 bits to keep it from
    // overflowing.
    const long long lean = (static_cast<long long>(g_.shipX - half) * g_.getXCoord(0, 5) * 1000) / half;
    if (lean == 0) {
        QPoint corner = g_.toScreen(g_.shipX, g_.baseY);
        blit(image, g_.lefthand ? corner.x() - 18 : corner.x(), corner.y() - 17);
        return;
    }
    for (int c = 0; c < 18; ++c) {
        // Column 0 stays at the base and column 17 moves by the full lean: a lean of 5000 shifts
        // column 4 by 1 and column 17 by 5.
        const int shear = static_cast<int>((lean * c) / 17000);
        QPoint foot = g_.toScreen(g_.shipX - shear, g_.baseY);
        if (g_.lefthand)
            blit(image, foot.x() - 1 - c, foot.y() - 17, 17 - c, 0, 1, 35);
        else
            blit(image, foot.x() + c, foot.y() - 17, c, 0, 1, 35);
    }
}

void SdlComposer::composePlaying()
{
    // Clears the last frame's picture; the background is white on the tick when bombTicks is 1.
    SDL_FillRect(frame_, nullptr, g_.bombTicks == 1 ? argb(255, 255, 255) : argb(0, 0, 0));
    stats();
    beams();
    stars();
    actors();
    // The software renderer draws straight into the frame's pixels; nothing waits in a queue.
    SDL_RenderFlush(renderer_);
    SDL_BlitSurface(frame_, nullptr, window_, nullptr);
}

} // namespace bench
