// The desktop host: the device's screen in a window, turned as the device is held, with keyboard,
// mouse, touch and game controllers as its keys and stylus.

#include "host.h"
#include "qapplication.h"
#include "qtimer.h"
#include "qwidget.h"
#include "sdl_mapping.h"

#include <SDL.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A timer more than this far behind (the machine slept, a debugger stopped) starts afresh instead of
// firing the missed periods in a burst.
constexpr long long maxTimerLag = 250;
// With no timer running, still look up now and then.
constexpr int idleWaitMs = 1000;
// Changed device columns this close together are sent as one rectangle: fewer, slightly larger
// updates cost less than many thin ones.
constexpr int mergeGap = 8;
// Beyond this many separate changes one rectangle around them all is cheaper.
constexpr int maxUpdateRects = 32;

int viewerKey(SDL_Keycode sym)
{
    switch (sym) {
    case SDLK_LEFT:
        return Qt::Key_Left;
    case SDLK_RIGHT:
        return Qt::Key_Right;
    case SDLK_UP:
        return Qt::Key_Up;
    case SDLK_DOWN:
        return Qt::Key_Down;
    case SDLK_SPACE:
        return Qt::Key_Space;
    case SDLK_ESCAPE:
        return Qt::Key_Escape;
    case SDLK_RETURN:
        return Qt::Key_Return;
    case SDLK_KP_ENTER:
        return Qt::Key_Enter;
    case SDLK_TAB:
        return Qt::Key_Tab;
    case SDLK_BACKSPACE:
        return Qt::Key_Backspace;
    case SDLK_HOME:
        return Qt::Key_Home;
    case SDLK_END:
        return Qt::Key_End;
    default:
        break;
    }
    // Qt codes letters by their capital.
    if (sym >= SDLK_a && sym <= SDLK_z)
        return 'A' + (sym - SDLK_a);
    if (sym > 0x20 && sym < 0x7f)
        return sym;
    return 0;
}

int controllerKey(Uint8 button)
{
    switch (button) {
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
        return Qt::Key_Left;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
        return Qt::Key_Right;
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
        return Qt::Key_Up;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
        return Qt::Key_Down;
    case SDL_CONTROLLER_BUTTON_A:
        return Qt::Key_Space;
    case SDL_CONTROLLER_BUTTON_START:
        return Qt::Key_Enter;
    case SDL_CONTROLLER_BUTTON_BACK:
        return Qt::Key_Escape;
    default:
        return 0;
    }
}

bool canReceive(QWidget* w)
{
    if (!w || !w->isVisible())
        return false;
    QWidget* main = qApp->mainWidget();
    return !main || main->isVisible();
}

class SdlHost : public Host {
public:
    explicit SdlHost(const HostOptions& options) : device_(options.size), rotation_(options.rotation) {}
    ~SdlHost() override;
    bool open(std::string& error);

    long long now() const override { return static_cast<long long>(SDL_GetTicks64() - startTicks_); }
    QSize screenSize() const override { return device_; }
    int exec() override;
    void screenChanged(const QWidget* top) override
    {
        if (top == qApp->mainWidget())
            dirty_ = true;
    }
    void widgetDestroyed(QWidget* widget) override
    {
        if (pressTarget_ == widget)
            pressTarget_ = nullptr;
    }

private:
    void fireDueTimers();
    int waitTimeout() const;
    void handle(const SDL_Event& e);
    void present();
    void outputSize(int& w, int& h) const;
    void drawPicture(const QPixmap& device, const sdlmap::Layout& l, int c0, int c1, int r0, int r1,
                     SDL_Rect& changed);
    void deliverKey(int key, bool down, bool repeat);
    void tapKey(int key);
    void deliverPointer(int wx, int wy, bool down);
    void windowToOutput(int& x, int& y) const;

    QSize device_;
    int rotation_;
    Uint64 startTicks_ = 0;
    SDL_Window* window_ = nullptr;
    // What the window shows: the window's own surface, which SDL remakes when the window's size
    // changes, and for a surface whose pixels are not 32-bit RGB, a surface of ours to convert from.
    SDL_Surface* shownSurface_ = nullptr;
    SDL_Surface* staging_ = nullptr;
    // The device frame last put on the window, to send only the parts that changed.
    std::vector<uint32_t> shownFrame_;
    int shownWidth_ = 0;
    int shownHeight_ = 0;
    bool wholePicture_ = true;
    bool dirty_ = true;
    // Device columns c0..c1 that changed within rows r0..r1.
    struct Run {
        int c0, c1, r0, r1;
    };
    // Kept between frames so that presenting allocates nothing.
    std::vector<int> columnTop_;
    std::vector<int> columnBottom_;
    std::vector<Run> runs_;
    std::vector<SDL_Rect> updateRects_;
    bool minimised_ = false;
    QWidget* pressTarget_ = nullptr;
    SDL_FingerID finger_ = 0;
    bool fingerDown_ = false;
    std::vector<SDL_GameController*> controllers_;
    int stickHeld_[2] = {0, 0};
};

SdlHost::~SdlHost()
{
    for (SDL_GameController* c : controllers_)
        SDL_GameControllerClose(c);
    if (staging_)
        SDL_FreeSurface(staging_);
    if (window_)
        SDL_DestroyWindow(window_);
    SDL_Quit();
}

bool SdlHost::open(std::string& error)
{
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0 && SDL_Init(SDL_INIT_VIDEO) != 0) {
        error = std::string("cannot open a window: ") + SDL_GetError();
        return false;
    }
    // On X11 the window's surface goes straight to the server through shared memory. Left to
    // itself SDL would route it through an OpenGL texture, which without a GPU means Mesa's
    // software rasteriser in this process: many times the CPU and memory for the same picture.
    // Other systems (Wayland) have no such surface of their own and keep SDL's choice.
    if (const char* driver = SDL_GetCurrentVideoDriver(); driver && std::strcmp(driver, "x11") == 0)
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    startTicks_ = SDL_GetTicks64();

    // Opened hidden, and shown when the event loop starts: until then there is nothing to show.
    sdlmap::Layout one = sdlmap::pictureLayout(0, 0, device_.width(), device_.height(), rotation_);
    int scale = 1;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && one.width > 0 && one.height > 0)
        scale = std::max(1, std::min(usable.w * 9 / 10 / one.width, usable.h * 9 / 10 / one.height));
    window_ = SDL_CreateWindow("Korvane", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               std::max(one.width * scale, 64), std::max(one.height * scale, 64),
                               SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_MAXIMIZED |
                                   SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) {
        error = std::string("cannot open a window: ") + SDL_GetError();
        return false;
    }
    if (!SDL_GetWindowSurface(window_)) {
        error = std::string("cannot draw into the window: ") + SDL_GetError();
        return false;
    }
    return true;
}

int SdlHost::exec()
{
    quitRequested_ = false;
    exitCode_ = 0;
    if (QWidget* main = qApp->mainWidget())
        SDL_SetWindowTitle(window_, main->caption().c_str());
    SDL_ShowWindow(window_);
    SDL_MaximizeWindow(window_);
    dirty_ = true;

    while (!quitRequested_) {
        fireDueTimers();
        if (quitRequested_)
            break;
        if (dirty_)
            present();
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, waitTimeout())) {
            handle(e);
            while (!quitRequested_ && SDL_PollEvent(&e))
                handle(e);
        }
    }
    SDL_HideWindow(window_);
    quitRequested_ = false;
    return exitCode_;
}

void SdlHost::fireDueTimers()
{
    while (!quitRequested_) {
        long long t = now();
        QTimer* timer = nextDueTimer(t);
        if (!timer)
            return;
        if (timer->dueAt() < t - maxTimerLag)
            timer->setDueAt(t);
        timer->fire();
    }
}

int SdlHost::waitTimeout() const
{
    QTimer* next = nextDueTimer(LLONG_MAX);
    if (!next)
        return idleWaitMs;
    return static_cast<int>(std::clamp(next->dueAt() - now(), 0LL, static_cast<long long>(idleWaitMs)));
}

void SdlHost::outputSize(int& w, int& h) const
{
    SDL_GetWindowSizeInPixels(window_, &w, &h);
}

// Puts device columns c0..c1, rows r0..r1 on the window surface, turned and scaled by the layout,
// and sets `changed` to the window rectangle they cover (empty when off the window).
void SdlHost::drawPicture(const QPixmap& device, const sdlmap::Layout& l, int c0, int c1, int r0, int r1,
                          SDL_Rect& changed)
{
    SDL_Surface* target = staging_ ? staging_ : shownSurface_;
    const int w = device.width();
    const bool turned = rotation_ == 90;
    // The same rectangle in picture pixels: turned, a device column is a picture row counted from
    // the bottom, and a device row a picture column.
    const int px0 = turned ? r0 : c0, px1 = turned ? r1 : c1;
    const int py0 = turned ? w - 1 - c1 : r0, py1 = turned ? w - 1 - c0 : r1;
    const int s = l.scale;
    const int left = std::max(l.x + px0 * s, 0), right = std::min(l.x + (px1 + 1) * s, target->w);
    const int top = std::max(l.y + py0 * s, 0), bottom = std::min(l.y + (py1 + 1) * s, target->h);
    changed = SDL_Rect{left, top, std::max(right - left, 0), std::max(bottom - top, 0)};
    if (right <= left || bottom <= top)
        return;

    const uint32_t* src = device.bits();
    auto* pixels = static_cast<uint8_t*>(target->pixels);
    for (int py = py0; py <= py1; ++py) {
        const int y0 = std::max(l.y + py * s, top), y1 = std::min(l.y + (py + 1) * s, bottom);
        if (y0 >= y1)
            continue;
        // One window row is built from the picture row; the other rows of its scale copy it.
        auto* row = reinterpret_cast<uint32_t*>(pixels + static_cast<size_t>(y0) * target->pitch);
        const uint32_t* first = turned ? src + (w - 1 - py) : src + static_cast<size_t>(py) * w;
        const size_t step = turned ? static_cast<size_t>(w) : 1;
        for (int px = px0; px <= px1; ++px) {
            const uint32_t v = first[static_cast<size_t>(px) * step];
            const int x0 = std::max(l.x + px * s, left), x1 = std::min(l.x + (px + 1) * s, right);
            for (int x = x0; x < x1; ++x)
                row[x] = v;
        }
        for (int y = y0 + 1; y < y1; ++y)
            std::memcpy(pixels + static_cast<size_t>(y) * target->pitch + left * 4, row + left,
                        static_cast<size_t>(right - left) * 4);
    }
}

// Only what changed since the last frame is turned, scaled and sent: most of a frame is the same
// black field and the same beams, and at 20 frames a second the whole window would be most of the
// program's work.
void SdlHost::present()
{
    dirty_ = false;
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface)
        return;
    if (surface != shownSurface_) {
        // A new window size: everything is sent again, and a converting surface is made when the
        // window's pixels are not the device's.
        shownSurface_ = surface;
        wholePicture_ = true;
        if (staging_)
            SDL_FreeSurface(staging_);
        staging_ = nullptr;
        const Uint32 f = surface->format->format;
        if (f != SDL_PIXELFORMAT_RGB888 && f != SDL_PIXELFORMAT_ARGB8888)
            staging_ =
                SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_ARGB8888);
    }
    SDL_Surface* target = staging_ ? staging_ : shownSurface_;

    QWidget* main = qApp->mainWidget();
    const QPixmap* device = main && main->isVisible() ? main->surface() : nullptr;
    if (!device || device->isNull()) {
        SDL_FillRect(target, nullptr, 0);
        if (staging_)
            SDL_BlitSurface(staging_, nullptr, shownSurface_, nullptr);
        SDL_UpdateWindowSurface(window_);
        wholePicture_ = true;
        return;
    }

    const int w = device->width(), h = device->height();
    int ow = 0, oh = 0;
    outputSize(ow, oh);
    const sdlmap::Layout l = sdlmap::pictureLayout(ow, oh, w, h, rotation_);
    const uint32_t* frame = device->bits();
    const size_t count = static_cast<size_t>(w) * h;

    if (wholePicture_ || w != shownWidth_ || h != shownHeight_) {
        wholePicture_ = false;
        shownWidth_ = w;
        shownHeight_ = h;
        shownFrame_.assign(frame, frame + count);
        SDL_FillRect(target, nullptr, 0);
        SDL_Rect all;
        drawPicture(*device, l, 0, w - 1, 0, h - 1, all);
        if (staging_)
            SDL_BlitSurface(staging_, nullptr, shownSurface_, nullptr);
        SDL_UpdateWindowSurface(window_);
        return;
    }

    // For each device column, the first and last row where it changed.
    std::vector<int>& top = columnTop_;
    std::vector<int>& bottom = columnBottom_;
    top.assign(w, INT_MAX);
    bottom.assign(w, -1);
    bool any = false;
    for (int y = 0; y < h; ++y) {
        const uint32_t* now = frame + static_cast<size_t>(y) * w;
        uint32_t* was = shownFrame_.data() + static_cast<size_t>(y) * w;
        if (std::memcmp(now, was, static_cast<size_t>(w) * 4) == 0)
            continue;
        any = true;
        for (int x = 0; x < w; ++x) {
            if (now[x] != was[x]) {
                top[x] = std::min(top[x], y);
                bottom[x] = y;
                was[x] = now[x];
            }
        }
    }
    if (!any)
        return;

    // Runs of changed columns, each with the rows it spans, merged across small gaps.
    std::vector<SDL_Rect>& rects = updateRects_;
    rects.clear();
    std::vector<Run>& runs = runs_;
    runs.clear();
    for (int x = 0; x < w; ++x) {
        if (bottom[x] < 0)
            continue;
        if (!runs.empty() && x - runs.back().c1 <= mergeGap) {
            Run& r = runs.back();
            r.c1 = x;
            r.r0 = std::min(r.r0, top[x]);
            r.r1 = std::max(r.r1, bottom[x]);
        } else {
            runs.push_back(Run{x, x, top[x], bottom[x]});
        }
    }
    if (runs.size() > static_cast<size_t>(maxUpdateRects)) {
        Run all = runs.front();
        for (const Run& r : runs) {
            all.c1 = r.c1;
            all.r0 = std::min(all.r0, r.r0);
            all.r1 = std::max(all.r1, r.r1);
        }
        runs.assign(1, all);
    }
    for (const Run& r : runs) {
        SDL_Rect changed;
        drawPicture(*device, l, r.c0, r.c1, r.r0, r.r1, changed);
        if (changed.w > 0 && changed.h > 0) {
            if (staging_) {
                SDL_Rect d = changed;
                SDL_BlitSurface(staging_, &changed, shownSurface_, &d);
            }
            rects.push_back(changed);
        }
    }
    if (!rects.empty())
        SDL_UpdateWindowSurfaceRects(window_, rects.data(), static_cast<int>(rects.size()));
}

void SdlHost::windowToOutput(int& x, int& y) const
{
    int ww = 0, wh = 0, ow = 0, oh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    outputSize(ow, oh);
    if (ww > 0 && wh > 0) {
        x = x * ow / ww;
        y = y * oh / wh;
    }
}

void SdlHost::deliverKey(int key, bool down, bool repeat)
{
    QWidget* target = qApp->focusWidget();
    if (!canReceive(target))
        return;
    int ascii = key > 0 && key < 0x80 ? key : 0;
    QKeyEvent e(key, ascii, 0, repeat);
    if (down)
        target->sendKeyPress(&e);
    else
        target->sendKeyRelease(&e);
}

void SdlHost::tapKey(int key)
{
    deliverKey(key, true, false);
    deliverKey(key, false, false);
}

// Presses off the picture are ignored; a release off it is clamped to the picture's edge, so that
// every press still gets its release.
void SdlHost::deliverPointer(int wx, int wy, bool down)
{
    QWidget* main = qApp->mainWidget();
    const QPixmap* surface = main ? main->surface() : nullptr;
    if (!main || !surface || surface->isNull())
        return;
    int ow = 0, oh = 0, dx = 0, dy = 0;
    outputSize(ow, oh);
    bool inside =
        sdlmap::windowToDevice(wx, wy, ow, oh, surface->width(), surface->height(), rotation_, dx, dy);
    QWidget* target = nullptr;
    if (down) {
        pressTarget_ = nullptr;
        if (!inside)
            return;
        target = main->childAt(dx, dy);
        if (!canReceive(target))
            return;
        if (target->focusPolicy() & QWidget::ClickFocus)
            target->setFocus();
        pressTarget_ = target;
    } else {
        target = pressTarget_ ? pressTarget_ : main->childAt(dx, dy);
        pressTarget_ = nullptr;
        if (!canReceive(target))
            return;
    }
    QMouseEvent e(target->mapFromGlobal(QPoint(dx + main->x(), dy + main->y())), Qt::LeftButton);
    if (down)
        target->sendMousePress(&e);
    else
        target->sendMouseRelease(&e);
}

void SdlHost::handle(const SDL_Event& e)
{
    QWidget* main = qApp->mainWidget();
    switch (e.type) {
    case SDL_QUIT:
        // As Escape would: the main window closes and the normal teardown stores the settings.
        if (main)
            main->close(false);
        else
            quit(0);
        break;
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
            if (main && main->isShown() && !minimised_) {
                minimised_ = true;
                main->hide();
            }
            break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_MAXIMIZED:
            if (main && minimised_) {
                minimised_ = false;
                main->show();
            }
            dirty_ = true;
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_EXPOSED:
            // What the window showed may be gone: send the whole picture again.
            wholePicture_ = true;
            dirty_ = true;
            break;
        default:
            break;
        }
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        bool down = e.type == SDL_KEYDOWN;
        if (e.key.keysym.sym == SDLK_F11) {
            if (down && !e.key.repeat) {
                bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
                SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
                dirty_ = true;
            }
            break;
        }
        if (int key = viewerKey(e.key.keysym.sym))
            deliverKey(sdlmap::deviceKey(key, rotation_), down, e.key.repeat != 0);
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        // Touch arrives as finger events of its own; SDL's mouse copies of them would come twice.
        if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT)
            break;
        {
            int x = e.button.x, y = e.button.y;
            windowToOutput(x, y);
            deliverPointer(x, y, e.type == SDL_MOUSEBUTTONDOWN);
        }
        break;
    case SDL_FINGERDOWN:
    case SDL_FINGERUP: {
        bool down = e.type == SDL_FINGERDOWN;
        // One finger is the stylus; the others are ignored while it is down.
        if (down ? fingerDown_ : (!fingerDown_ || e.tfinger.fingerId != finger_))
            break;
        fingerDown_ = down;
        finger_ = e.tfinger.fingerId;
        int ow = 0, oh = 0;
        outputSize(ow, oh);
        deliverPointer(static_cast<int>(e.tfinger.x * ow), static_cast<int>(e.tfinger.y * oh), down);
        break;
    }
    case SDL_CONTROLLERDEVICEADDED:
        if (SDL_GameController* c = SDL_GameControllerOpen(e.cdevice.which))
            controllers_.push_back(c);
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
        if (SDL_GameController* c = SDL_GameControllerFromInstanceID(e.cdevice.which)) {
            controllers_.erase(std::remove(controllers_.begin(), controllers_.end(), c), controllers_.end());
            SDL_GameControllerClose(c);
        }
        break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        if (int key = controllerKey(e.cbutton.button))
            deliverKey(sdlmap::deviceKey(key, rotation_), e.type == SDL_CONTROLLERBUTTONDOWN, false);
        break;
    case SDL_CONTROLLERAXISMOTION: {
        int axis = e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX   ? 0
                   : e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY ? 1
                                                               : -1;
        if (axis < 0)
            break;
        int direction = sdlmap::stickPress(e.caxis.value, stickHeld_[axis]);
        if (direction == 0)
            break;
        int key = axis == 0 ? (direction < 0 ? Qt::Key_Left : Qt::Key_Right)
                            : (direction < 0 ? Qt::Key_Up : Qt::Key_Down);
        tapKey(sdlmap::deviceKey(key, rotation_));
        break;
    }
    default:
        break;
    }
}

} // namespace

bool sdlDisplayAvailable()
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland))
        return false;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return false;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return true;
}

std::unique_ptr<Host> makeSdlHost(const HostOptions& options, std::string& error)
{
    auto host = std::make_unique<SdlHost>(options);
    if (!host->open(error))
        return nullptr;
    return host;
}
