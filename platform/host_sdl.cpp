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
#include <vector>

namespace {

// A timer more than this far behind (the machine slept, a debugger stopped) starts afresh instead of
// firing the missed periods in a burst.
constexpr long long maxTimerLag = 250;
// With no timer running, still look up now and then.
constexpr int idleWaitMs = 1000;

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
    void deliverKey(int key, bool down, bool repeat);
    void tapKey(int key);
    void deliverPointer(int wx, int wy, bool down);
    void windowToOutput(int& x, int& y) const;

    QSize device_;
    int rotation_;
    Uint64 startTicks_ = 0;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int textureWidth_ = 0;
    int textureHeight_ = 0;
    bool dirty_ = true;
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
    if (texture_)
        SDL_DestroyTexture(texture_);
    if (renderer_)
        SDL_DestroyRenderer(renderer_);
    if (window_)
        SDL_DestroyWindow(window_);
    SDL_Quit();
}

bool SdlHost::open(std::string& error)
{
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0 && SDL_Init(SDL_INIT_VIDEO) != 0) {
        error = std::string("cannot open a window: ") + SDL_GetError();
        return false;
    }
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
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (!renderer_)
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) {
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

void SdlHost::present()
{
    dirty_ = false;
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);

    QWidget* main = qApp->mainWidget();
    const QPixmap* surface = main && main->isVisible() ? main->surface() : nullptr;
    if (surface && !surface->isNull()) {
        int w = surface->width(), h = surface->height();
        bool turned = rotation_ == 90;
        int tw = turned ? h : w, th = turned ? w : h;
        if (!texture_ || tw != textureWidth_ || th != textureHeight_) {
            if (texture_)
                SDL_DestroyTexture(texture_);
            texture_ =
                SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, tw, th);
            textureWidth_ = tw;
            textureHeight_ = th;
            if (texture_)
                SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
        }
        void* pixels = nullptr;
        int pitch = 0;
        if (texture_ && SDL_LockTexture(texture_, nullptr, &pixels, &pitch) == 0) {
            const uint32_t* src = surface->bits();
            auto* dst = static_cast<uint8_t*>(pixels);
            if (turned) {
                // Turned here rather than by the renderer: the software renderer's rotating copy costs
                // several times this loop on every frame.
                for (int py = 0; py < th; ++py) {
                    auto* row = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(py) * pitch);
                    const uint32_t* column = src + (w - 1 - py);
                    for (int px = 0; px < tw; ++px)
                        row[px] = column[static_cast<size_t>(px) * w];
                }
            } else {
                for (int y = 0; y < h; ++y)
                    std::copy(src + static_cast<size_t>(y) * w, src + static_cast<size_t>(y + 1) * w,
                              reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(y) * pitch));
            }
            SDL_UnlockTexture(texture_);

            int ow = 0, oh = 0;
            SDL_GetRendererOutputSize(renderer_, &ow, &oh);
            sdlmap::Layout l = sdlmap::pictureLayout(ow, oh, w, h, rotation_);
            SDL_Rect target{l.x, l.y, l.width, l.height};
            SDL_RenderCopy(renderer_, texture_, nullptr, &target);
        }
    }
    SDL_RenderPresent(renderer_);
}

void SdlHost::windowToOutput(int& x, int& y) const
{
    int ww = 0, wh = 0, ow = 0, oh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    SDL_GetRendererOutputSize(renderer_, &ow, &oh);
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
    SDL_GetRendererOutputSize(renderer_, &ow, &oh);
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
        SDL_GetRendererOutputSize(renderer_, &ow, &oh);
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
