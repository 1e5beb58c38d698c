#pragma once

// The reference for the play frame: the same picture composed with SDL2's own software surfaces,
// the images blitted from SDL surfaces over the same pixels, the lines drawn by SDL's software
// renderer, the points written straight into the surface, and the finished frame blitted once.
#include "gamewidget.h"

#include <SDL.h>

#include <map>
#include <memory>

namespace bench {

class SdlComposer {
public:
    // For frames of the widget's size, from the widget's own images.
    explicit SdlComposer(const GameWidget& game);
    ~SdlComposer();
    SdlComposer(const SdlComposer&) = delete;
    SdlComposer& operator=(const SdlComposer&) = delete;

    // One busy frame as drawPlaying composes it, into the frame surface and then the window surface.
    void composePlaying();
    SDL_Surface* window() const { return window_; }

private:
    SDL_Surface* image(const QPixmap& pixmap);
    void blit(const QPixmap& pixmap, int x, int y, int sx = 0, int sy = 0, int sw = -1, int sh = -1);
    void sprite(const QPixmap& pixmap, int x, int y);
    void line(int x1, int y1, int x2, int y2);
    void logicalLine(int x1, int y1, int x2, int y2);
    void point(int x, int y, Uint32 colour);
    void fill(int x, int y, int w, int h, Uint32 colour);
    void text(int x, int y, const char* text);

    void stats();
    void beams();
    void stars();
    void actors();
    void ship();

    const GameWidget& g_;
    SDL_Surface* frame_ = nullptr;
    SDL_Surface* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    std::map<const QPixmap*, SDL_Surface*> images_;
};

} // namespace bench
