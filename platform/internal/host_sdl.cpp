// The desktop host: the device's screen in a window, turned as the device is held, with keyboard,
// mouse, touch and game controllers as its keys and stylus.

#include "host.h"
#include "http_post.h"
#include "mixer.h"
#include "presenter.h"
#include "program.h"
#include "qapplication.h"
#include "qtimer.h"
#include "qwidget.h"
#include "view.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <dlfcn.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

// 1024 frames at 48 kHz: a sound asked for is heard within about 21 ms.
constexpr int audioFrames = 1024;

bool isSet(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

// With only an X display named, SDL is told to use it: left to itself it also knocks at Wayland's
// default socket, and the Wayland library then complains on standard error about a session that was
// never there. A driver the user chose with SDL_VIDEODRIVER stays chosen.
void preferTheNamedDisplay()
{
    if (isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY") && !isSet("SDL_VIDEODRIVER"))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
}

// SDL wakes its own wait for events with a message to the window, sent over a second connection to
// the X server. The server may take the window's destruction from the first connection before that
// message, and the BadWindow it then owes the second is read only as SDL closes it at the very end,
// where Xlib's default handler prints it and ends the program with status 1: a clean quit on a busy
// machine would look like a failure. That error alone is let pass; every other still goes to the
// handler that was in force (Xlib's own, which ends the program). SDL opens the X library itself when
// it starts, so it is reached here the same way, and SDL's own handler hands errors on to this one.
using XErrorHandlerFunction = int (*)(Display*, XErrorEvent*);
XErrorHandlerFunction previousXErrorHandler = nullptr;

int onXError(Display* display, XErrorEvent* e)
{
    if (e->error_code == BadWindow && e->request_code == X_SendEvent)
        return 0;
    return previousXErrorHandler ? previousXErrorHandler(display, e) : 0;
}

void letPassAMessageToAWindowGone()
{
    static bool done = false;
    if (done || !isSet("DISPLAY"))
        return;
    done = true;
    void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!xlib)
        return;
    using SetHandler = XErrorHandlerFunction (*)(XErrorHandlerFunction);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(xlib, "XSetErrorHandler")))
        previousXErrorHandler = set(onXError);
}

// With no sound card in the kernel only a sound server can play (perhaps over the network), so SDL
// tries PulseAudio alone, which PipeWire's desktops serve too. Left to itself it goes on to ALSA,
// whose library prints a page of errors of its own before SDL can say in one line that there is no
// sound (sndio falls back on ALSA, and PipeWire's library complains where its server was never set
// up). A driver the user chose with SDL_AUDIODRIVER stays chosen.
void preferASoundServerWithoutACard()
{
    if (isSet("SDL_AUDIODRIVER"))
        return;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/snd", error))
        if (entry.path().filename().string().starts_with("pcmC"))
            return;
    SDL_SetHint(SDL_HINT_AUDIODRIVER, "pulseaudio");
}

// A key as it is marked, in the toolkit's codes.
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
    case SDLK_PAUSE:
        return Qt::Key_Pause;
    case SDLK_F1:
        return Qt::Key_F1;
    case SDLK_F11:
        return Qt::Key_F11;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
        return Qt::Key_Shift;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
        return Qt::Key_Control;
    case SDLK_LALT:
    case SDLK_RALT:
        return Qt::Key_Alt;
    case SDLK_LGUI:
    case SDLK_RGUI:
        return Qt::Key_Meta;
    default:
        break;
    }
    // Qt codes letters by their capital.
    if (sym >= SDLK_a && sym <= SDLK_z)
        return 'A' + (sym - SDLK_a);
    if (sym > 0x20 && sym < 0x7f)
        return sym;
    return Qt::Key_unknown;
}

// A controller's button by where it sits, false for the buttons the game has no use for.
bool controllerButton(Uint8 button, viewer::PadButton& out)
{
    using viewer::PadButton;
    switch (button) {
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
        out = PadButton::Left;
        return true;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
        out = PadButton::Right;
        return true;
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
        out = PadButton::Up;
        return true;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
        out = PadButton::Down;
        return true;
    case SDL_CONTROLLER_BUTTON_A:
        out = PadButton::A;
        return true;
    case SDL_CONTROLLER_BUTTON_B:
        out = PadButton::B;
        return true;
    case SDL_CONTROLLER_BUTTON_X:
        out = PadButton::X;
        return true;
    case SDL_CONTROLLER_BUTTON_Y:
        out = PadButton::Y;
        return true;
    case SDL_CONTROLLER_BUTTON_START:
        out = PadButton::Start;
        return true;
    case SDL_CONTROLLER_BUTTON_BACK:
        out = PadButton::Back;
        return true;
    default:
        return false;
    }
}

class SdlHost : public Host {
public:
    explicit SdlHost(const HostOptions& options)
        : device_(options.size), rotation_(options.rotation), script_(options.script),
          scriptName_(options.scriptName), replaying_(options.hasScript)
    {}
    ~SdlHost() override;
    bool open(std::string& error);

    // While a replay plays, time is the replay's own, moved on tick by tick as the window shows them;
    // afterwards the wall clock carries on from where the replay stood.
    long long now() const override { return replaying_ ? clock_ : wallClock(); }
    void advance(long long ms) override;
    QSize screenSize() const override { return device_; }
    int exec() override;
    Mixer* mixer() override { return mixer_.get(); }
    void screenChanged(const QWidget* top) override
    {
        if (top == qApp->mainWidget())
            dirty_ = true;
    }
    void toggleFullScreen() override;
    void replayHandedOver() override { handBack(); }
    // A watched game keeps the replay's clock, as a replay given on the command line does, from now.
    void watchStarts() override
    {
        clock_ = wallClock();
        replayStart_ = 0;
        replaying_ = true;
        viewer().startReplay();
    }
    bool watchGoesOn() const override { return replaying_ && !quitRequested_; }
    void watchEnds() override { handBack(); }

private:
    long long wallClock() const { return static_cast<long long>(SDL_GetTicks64() - startTicks_); }
    void playScript();
    bool waitForReplayTime(long long target);
    void handBack();
    // Without a sound device the game plays silently, after one line on standard error.
    void openAudio();
    static void fillAudio(void* mixer, Uint8* stream, int bytes);
    int waitTimeout() const;
    void handle(const SDL_Event& e);
    void present();
    void outputSize(int& w, int& h) const;
    void pointer(int ox, int oy, bool down);
    void windowToOutput(int& x, int& y) const;

    QSize device_;
    int rotation_;
    std::vector<script::Command> script_;
    std::string scriptName_;
    bool replaying_;
    long long clock_ = 0;
    long long replayStart_ = 0; // the wall clock when the replay's time 0 was shown
    Uint64 startTicks_ = 0;
    SDL_Window* window_ = nullptr;
    // What the window shows: the window's own surface, which SDL remakes when the window's size
    // changes, and for a surface whose pixels are not 32-bit RGB, a surface of ours to convert from.
    SDL_Surface* shownSurface_ = nullptr;
    SDL_Surface* staging_ = nullptr;
    // What the window shows, to send only the parts that changed.
    view::Shown shown_;
    std::vector<SDL_Rect> updateRects_;
    bool dirty_ = true;
    SDL_FingerID finger_ = 0;
    bool fingerDown_ = false;
    std::vector<SDL_GameController*> controllers_;
    std::unique_ptr<Mixer> mixer_;
    SDL_AudioDeviceID audio_ = 0;
};

SdlHost::~SdlHost()
{
    // Closing the device waits for its callback to return, so the mixer outlives every mix.
    if (audio_)
        SDL_CloseAudioDevice(audio_);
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
    preferTheNamedDisplay();
    letPassAMessageToAWindowGone();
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
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0)
        mode.w = mode.h = 0;
    rotation_ = view::chooseRotation(rotation_, mode.w, mode.h);
    viewer().setRotation(rotation_);
    // The window's keys are the keyboard's, turned with the picture: a new player is shown them.
    viewer().setIntroducesKeys(true);

    // Opened hidden, and shown when the event loop starts: until then there is nothing to show.
    view::Layout one = view::pictureLayout(0, 0, device_.width(), device_.height(), rotation_);
    int scale = 1;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && one.width > 0 && one.height > 0)
        scale = std::max(1, std::min(usable.w * 9 / 10 / one.width, usable.h * 9 / 10 / one.height));
    // Titled by the main window's caption once the loop starts; until then by the program's name.
    window_ = SDL_CreateWindow(program::name().c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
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
    openAudio();
    return true;
}

void SdlHost::openAudio()
{
    preferASoundServerWithoutACard();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "%sno sound: %s\n", program::prefix().c_str(), SDL_GetError());
        return;
    }
    auto mixer = std::make_unique<Mixer>();
    SDL_AudioSpec wanted{};
    wanted.freq = Mixer::rate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = audioFrames;
    wanted.callback = fillAudio;
    wanted.userdata = mixer.get();
    // No changes allowed: SDL converts to whatever the device takes.
    SDL_AudioSpec got{};
    audio_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &got, 0);
    if (audio_ == 0) {
        std::fprintf(stderr, "%sno sound: %s\n", program::prefix().c_str(), SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    mixer_ = std::move(mixer);
    SDL_PauseAudioDevice(audio_, 0);
}

void SdlHost::fillAudio(void* mixer, Uint8* stream, int bytes)
{
    static_cast<Mixer*>(mixer)->mix(reinterpret_cast<std::int16_t*>(stream), bytes / 2);
}

int SdlHost::exec()
{
    quitRequested_ = false;
    exitCode_ = 0;
    if (QWidget* main = qApp->mainWidget()) {
        SDL_SetWindowTitle(window_, main->caption().c_str());
        const QPixmap& icon = main->icon();
        if (!icon.isNull()) {
            SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
                const_cast<uint32_t*>(icon.bits()), icon.width(), icon.height(), 32, icon.width() * 4,
                SDL_PIXELFORMAT_ARGB8888);
            if (surface) {
                SDL_SetWindowIcon(window_, surface);
                SDL_FreeSurface(surface);
            }
        }
    }
    SDL_ShowWindow(window_);
    SDL_MaximizeWindow(window_);
    dirty_ = true;

    if (replaying_)
        playScript();
    // An answer from the board wakes the loop, which takes it in between events.
    static const Uint32 answered = SDL_RegisterEvents(1);
    http::setWake([] {
        SDL_Event e{};
        e.type = answered;
        SDL_PushEvent(&e);
    });
    while (!quitRequested_) {
        http::deliver();
        qApp->playPendingWatch();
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
    http::setWake({});
    SDL_HideWindow(window_);
    quitRequested_ = false;
    return exitCode_;
}

// The script plays in the window at the pace it was recorded, and the player can take over at any
// moment with a key; at its end the game goes on in the player's hands.
void SdlHost::playScript()
{
    viewer().startReplay();
    replayStart_ = wallClock();
    for (const script::Command& c : script_) {
        if (quitRequested_ || !replaying_)
            break;
        play(c, scriptName_);
    }
    handBack();
}

void SdlHost::advance(long long ms)
{
    const long long until = clock_ + ms;
    while (replaying_ && !quitRequested_) {
        QTimer* timer = nextDueTimer(until);
        const long long at = timer ? std::max(timer->dueAt(), clock_) : until;
        if (!waitForReplayTime(at))
            return;
        clock_ = at;
        if (!timer)
            return;
        fireTimer(timer);
    }
}

// Shows the window and takes its events until the replay's time `target` is due on the wall clock;
// false when the replay ended meanwhile.
bool SdlHost::waitForReplayTime(long long target)
{
    for (;;) {
        if (dirty_)
            present();
        const long long late = wallClock() - (replayStart_ + target);
        if (late >= 0) {
            // Far behind (the machine slept): go on at the normal pace from here instead of racing.
            if (late > maxTimerLag)
                replayStart_ += late;
            return true;
        }
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, static_cast<int>(std::min<long long>(-late, idleWaitMs)))) {
            handle(e);
            while (replaying_ && !quitRequested_ && SDL_PollEvent(&e))
                handle(e);
        }
        if (!replaying_ || quitRequested_)
            return false;
    }
}

void SdlHost::handBack()
{
    if (!replaying_)
        return;
    replaying_ = false;
    viewer().endReplay();
    startTicks_ = SDL_GetTicks64() - static_cast<Uint64>(clock_);
}

void SdlHost::toggleFullScreen()
{
    const bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    dirty_ = true;
}

int SdlHost::waitTimeout() const
{
    QTimer* next = nextDueTimer(LLONG_MAX);
    if (!next)
        return static_cast<int>(idleWaitMs);
    return static_cast<int>(std::clamp(next->dueAt() - now(), 0LL, idleWaitMs));
}

void SdlHost::outputSize(int& w, int& h) const
{
    SDL_GetWindowSizeInPixels(window_, &w, &h);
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
        shown_.valid = false;
        if (staging_)
            SDL_FreeSurface(staging_);
        staging_ = nullptr;
        const Uint32 f = surface->format->format;
        if (f != SDL_PIXELFORMAT_RGB888 && f != SDL_PIXELFORMAT_ARGB8888)
            staging_ =
                SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_ARGB8888);
    }
    SDL_Surface* target = staging_ ? staging_ : shownSurface_;

    const viewer::Picture picture = viewer().picture();
    const uint32_t* frame = picture.pixels;
    const int w = picture.width, h = picture.height;
    int ow = 0, oh = 0;
    outputSize(ow, oh);
    const view::Layout layout = view::pictureLayout(ow, oh, w, h, rotation_);
    const view::Surface window{static_cast<uint32_t*>(target->pixels), target->w, target->h,
                               target->pitch / 4};
    const std::vector<view::Rect>& drawn = view::present(frame, w, h, layout, rotation_, window, shown_);
    if (drawn.empty())
        return;

    std::vector<SDL_Rect>& rects = updateRects_;
    rects.clear();
    for (const view::Rect& r : drawn) {
        SDL_Rect changed{r.x, r.y, r.w, r.h};
        if (staging_) {
            SDL_Rect d = changed;
            SDL_BlitSurface(staging_, &changed, shownSurface_, &d);
        }
        rects.push_back(changed);
    }
    if (rects.size() == 1 && rects[0].w == target->w && rects[0].h == target->h)
        SDL_UpdateWindowSurface(window_);
    else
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

// A window pixel as the stylus on the device. Presses off the picture are ignored; a release off it
// is clamped to the picture's edge, so that every press still gets its release.
void SdlHost::pointer(int ox, int oy, bool down)
{
    QWidget* main = qApp->mainWidget();
    const QPixmap* surface = main ? main->surface() : nullptr;
    if (!main || !surface || surface->isNull())
        return;
    int ow = 0, oh = 0, dx = 0, dy = 0;
    outputSize(ow, oh);
    bool inside =
        view::windowToDevice(ox, oy, ow, oh, surface->width(), surface->height(), rotation_, dx, dy);
    if (down && !inside)
        return;
    viewer().pointer(QPoint(dx + main->x(), dy + main->y()), down);
}

void SdlHost::handle(const SDL_Event& e)
{
    switch (e.type) {
    case SDL_QUIT:
        // As Escape would: the main window closes and the normal teardown stores the settings.
        if (qApp->mainWidget())
            closeMain();
        else
            quit(0);
        break;
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
            viewer().setHidden(true);
            break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_MAXIMIZED:
            viewer().setHidden(false);
            dirty_ = true;
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            viewer().focusLost();
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_EXPOSED:
            // What the window showed may be gone: send the whole picture again.
            shown_.valid = false;
            dirty_ = true;
            break;
        default:
            break;
        }
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        viewer().key(viewerKey(e.key.keysym.sym), e.type == SDL_KEYDOWN, e.key.repeat != 0);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        // Touch arrives as finger events of its own; SDL's mouse copies of them would come twice.
        if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT)
            break;
        {
            int x = e.button.x, y = e.button.y;
            windowToOutput(x, y);
            pointer(x, y, e.type == SDL_MOUSEBUTTONDOWN);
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
        pointer(static_cast<int>(e.tfinger.x * ow), static_cast<int>(e.tfinger.y * oh), down);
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
        if (viewer::PadButton button; controllerButton(e.cbutton.button, button))
            viewer().button(button, e.type == SDL_CONTROLLERBUTTONDOWN);
        break;
    case SDL_CONTROLLERAXISMOTION:
        // Every controller's stick counts as the first one's, as when one hand holds one pad at a time.
        if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX || e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY)
            viewer().stick(0, e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX ? 0 : 1, e.caxis.value);
        break;
    default:
        break;
    }
}

} // namespace

namespace {

bool sdlDisplayAvailable(std::string& why)
{
    if (!isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY")) {
        why = "neither DISPLAY nor WAYLAND_DISPLAY is set";
        return false;
    }
    preferTheNamedDisplay();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        // The variables name what was tried; SDL's own words alone ("x11 not available") do not.
        why = "SDL could not open";
        for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY"}) {
            if (isSet(name))
                why += std::string(" ") + name + "=" + std::getenv(name);
        }
        why += std::string(": ") + SDL_GetError();
        return false;
    }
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

} // namespace

extern const HostKind sdlHostRow{"sdl", makeSdlHost, sdlDisplayAvailable, true};
