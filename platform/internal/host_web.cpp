// The browser host: the device's screen on a page's canvas, turned and scaled by the page's style,
// with keys, mouse, touch and game controllers as its keys and stylus. The page has no loop that can
// block, so the browser calls back into the host: a timeout for the next due timer, and the page's
// events.

#include "host.h"
#include "http_post.h"
#include "mixer.h"
#include "qapplication.h"
#include "qpixmap.h"
#include "qtimer.h"
#include "qwidget.h"
#include "script.h"
#include "view.h"

#include <cmath>
#include <emscripten.h>
#include <emscripten/html5.h>
#include <sys/stat.h>
#ifdef __wasm_simd128__
#include <wasm_simd128.h>
#endif

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

// How often connected game controllers are read: the browser only reports them when asked.
constexpr long long padPollMs = 16;
// A repeating timer of the page's wakes the game for a timer of its own that repeats at least this
// far apart, each call at most maxTickLagMs after the game's timer falls due and, against a call
// that comes a little early, at least tickMarginMs after.
constexpr int minTickMs = 10;
constexpr double maxTickLagMs = 4;
constexpr double tickMarginMs = 0.25;
constexpr int maxPads = 4;
constexpr int stickRange = 32767;

// The page's side, in web/page.js. The layout is in CSS pixels.
EM_JS(void, pageShowLayout, (double x, double y, double w, double h, double scale, int rotation),
      { Module.korvaneLayout(x, y, w, h, scale, rotation); });
EM_JS(void, pagePut, (const void* rgba, int width, int height, int x, int y, int w, int h),
      { Module.korvanePut(rgba, width, height, x, y, w, h); });
EM_JS(void, pagePersist, (), { Module.korvanePersist(); });
EM_JS(void, pageWakeSound, (), { Module.korvaneWakeSound(); });
EM_JS(void, pageGrabbed, (const char* name), { Module.korvaneGrabbed(UTF8ToString(name)); });
EM_JS(void, pageScriptPlayed, (), { Module.korvaneScriptPlayed(); });
EM_JS(void, pageWatchPlayed, (), { Module.korvaneWatchPlayed(); });
EM_JS(void, pageWatching, (int watching), { Module.korvaneWatching(watching); });
EM_JS(void, pageToggleFullScreen, (), { Module.korvaneToggleFullscreen(); });
// A page opened from a link to someone's game (#replay=) plays that game before the player's own.
EM_JS(int, pageOpensAGame, (), { return location.hash.startsWith('#replay=') ? 1 : 0; });
EM_JS(void, pageShowIcon, (const void* rgba, int width, int height),
      { Module.korvaneIcon(rgba, width, height); });
EM_JS(int, pageWidth, (), { return window.innerWidth | 0; });
EM_JS(int, pageHeight, (), { return window.innerHeight | 0; });
EM_JS(double, pagePixelRatio, (), { return window.devicePixelRatio || 1; });
// A phone's or a tablet's page: its main pointer is a finger, which points coarsely.
EM_JS(int, pageTouchFirst, (),
      { return window.matchMedia && matchMedia('(pointer: coarse)').matches ? 1 : 0; });

// A key of the page as the toolkit's code: `key` is what the key types, `code` where it sits.
int pageKey(const char* key, const char* code)
{
    struct Named {
        const char* key;
        int code;
    };
    static const Named named[] = {
        {"ArrowLeft", Qt::Key_Left},  {"ArrowRight", Qt::Key_Right},
        {"ArrowUp", Qt::Key_Up},      {"ArrowDown", Qt::Key_Down},
        {" ", Qt::Key_Space},         {"Escape", Qt::Key_Escape},
        {"Tab", Qt::Key_Tab},         {"Backspace", Qt::Key_Backspace},
        {"Home", Qt::Key_Home},       {"End", Qt::Key_End},
        {"Pause", Qt::Key_Pause},     {"F1", Qt::Key_F1},
        {"F11", Qt::Key_F11},         {"Shift", Qt::Key_Shift},
        {"Control", Qt::Key_Control}, {"Alt", Qt::Key_Alt},
        {"Meta", Qt::Key_Meta},       {"AltGraph", Qt::Key_Alt},
    };
    if (std::strcmp(key, "Enter") == 0)
        return std::strcmp(code, "NumpadEnter") == 0 ? Qt::Key_Enter : Qt::Key_Return;
    for (const Named& n : named) {
        if (std::strcmp(key, n.key) == 0)
            return n.code;
    }
    // One printable character; Qt codes letters by their capital.
    if (key[0] > 0x20 && key[0] < 0x7f && key[1] == 0)
        return key[0] >= 'a' && key[0] <= 'z' ? key[0] - 'a' + 'A' : key[0];
    return Qt::Key_unknown;
}

// A button of the standard controller layout, by its index; false for those the game has no use for.
bool padButton(int index, viewer::PadButton& out)
{
    using viewer::PadButton;
    static const struct {
        int index;
        PadButton button;
    } buttons[] = {
        {0, PadButton::A},     {1, PadButton::B},      {2, PadButton::X},   {3, PadButton::Y},
        {8, PadButton::Back},  {9, PadButton::Start},  {12, PadButton::Up}, {13, PadButton::Down},
        {14, PadButton::Left}, {15, PadButton::Right},
    };
    for (const auto& b : buttons) {
        if (b.index == index) {
            out = b.button;
            return true;
        }
    }
    return false;
}

constexpr int padButtons = 16;

// A row of 0xAARRGGBB pixels as the canvas's bytes (red, green, blue and an opaque alpha), written
// over the row the canvas holds; whether any pixel of it changed.
bool toCanvasRow(uint32_t* canvas, const uint32_t* frame, int count)
{
    int i = 0;
    bool differs = false;
#ifdef __wasm_simd128__
    const v128_t opaque = wasm_i32x4_splat(static_cast<int32_t>(0xff000000u));
    v128_t changed = wasm_i32x4_splat(0);
    for (; i + 4 <= count; i += 4) {
        const v128_t p = wasm_v128_load(frame + i);
        const v128_t c = wasm_v128_or(
            wasm_i8x16_shuffle(p, p, 2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15), opaque);
        changed = wasm_v128_or(changed, wasm_v128_xor(c, wasm_v128_load(canvas + i)));
        wasm_v128_store(canvas + i, c);
    }
    differs = wasm_v128_any_true(changed);
#endif
    for (; i < count; ++i) {
        const uint32_t p = frame[i];
        const uint32_t c = 0xff000000u | (p & 0x0000ff00u) | (p >> 16 & 0xffu) | (p & 0xffu) << 16;
        differs = differs || c != canvas[i];
        canvas[i] = c;
    }
    return differs;
}

class WebHost : public Host {
public:
    explicit WebHost(const HostOptions& options);

    long long now() const override;
    QSize screenSize() const override { return device_; }
    int exec() override;
    void screenChanged(const QWidget* top) override
    {
        if (top == qApp->mainWidget())
            dirty_ = true;
    }
    void advance(long long ms) override;
    void setScreenSize(QSize size) override { device_ = size; }
    bool grabScreenTo(const std::string& name) const override;
    bool grabViewTo(const std::string& name) override;
    Mixer* mixer() override { return &mixer_; }
    void toggleFullScreen() override { pageToggleFullScreen(); }
    void playerFilesChanged() override { pagePersist(); }
    bool watchesInItsLoop(const std::vector<script::Command>& commands, long long gameOverMs) override;
    void replayHandedOver() override { watchInterrupted_ = true; }
    // A replay from a link or a dropped file, watched as a kept game is; false, with the reason,
    // for a text that is no replay.
    bool watchShared(const std::string& text, std::string& error);

    // From the page.
    std::string playScript(const char* text);
    void pageHidden();
    void pageShown();
    // The page's audio stopped asking for samples after a stretch of silence.
    void soundAsleep();

private:
    static void wakeUp(void* host)
    {
        auto* self = static_cast<WebHost*>(host);
        self->wakeId_ = 0;
        self->wake();
    }
    static void ticked(void* host);
    static void playSliceLater(void* host) { static_cast<WebHost*>(host)->playSlice(); }
    static void watchSliceLater(void* host) { static_cast<WebHost*>(host)->watchSlice(); }
    void watchSlice();
    void endWatch();
    void playSlice();
    static EM_BOOL onKey(int type, const EmscriptenKeyboardEvent* e, void* host);
    static EM_BOOL onMouse(int type, const EmscriptenMouseEvent* e, void* host);
    static EM_BOOL onTouch(int type, const EmscriptenTouchEvent* e, void* host);
    static EM_BOOL onVisibility(int type, const EmscriptenVisibilityChangeEvent* e, void* host);
    static EM_BOOL onBlur(int type, const EmscriptenFocusEvent* e, void* host);
    static EM_BOOL onResize(int type, const EmscriptenUiEvent* e, void* host);
    static EM_BOOL onPad(int type, const EmscriptenGamepadEvent* e, void* host);

    void wake();
    void afterEvent();
    void schedule();
    bool ticksFor(const QTimer* next);
    void stopTicking();
    void restartRunIfClosed();
    void layout();
    void showIcon();
    void present();
    void pointer(double clientX, double clientY, bool down, bool finger);
    void pollPads();
    void listenForPads();
    void tendSound();

    QSize device_;
    int askedRotation_; // -1: the page's shape chooses, each time it changes
    int rotation_ = 90;
    bool virtualClock_;
    std::vector<script::Command> script_;
    std::string scriptName_;
    size_t scriptAt_ = 0;     // the address's script: the next command to play
    long long waitLeft_ = -1; // what remains of the wait it is in the middle of; -1 when none
    long long clock_ = 0;     // the virtual clock
    double startMs_ = 0;
    long wakeId_ = 0;
    // The page's repeating timer, its period, when (page time) it is next called at the earliest
    // and when it was last called; 0 when none.
    long tickId_ = 0;
    int tickPeriod_ = 0;
    double nextTick_ = 0;
    double tickedAt_ = 0;
    bool dirty_ = true;
    // The page in device pixels, and the picture on it.
    int pageDeviceWidth_ = 0;
    int pageDeviceHeight_ = 0;
    view::Layout layout_;
    // What the canvas holds, as its bytes (red, green, blue, alpha), so that only the rows that
    // changed are sent; not valid: send the whole frame.
    std::vector<uint32_t> canvas_;
    bool canvasValid_ = false;
    int canvasWidth_ = 0;
    long touch_ = -1; // the finger that is the stylus
    int pads_ = 0;
    bool padsListened_ = false;
    bool playedByHand_ = false; // a key, the mouse or a finger has played since the last pause
    bool padHeld_[maxPads][padButtons] = {};
    // Pulled by the page's audio, which the browser lets start only after a key or a tap.
    Mixer mixer_;
    bool soundAsleep_ = false;
    long long mixedUntil_ = 0; // while asleep and muted, the host's own clock of the mixer
    // A game watched at its own pace: its commands, then the game-over screen as one more wait.
    std::vector<script::Command> watch_;
    size_t watchAt_ = 0;
    long long watchWaitLeft_ = -1;
    bool watchingGame_ = false;
    bool watchInterrupted_ = false;
    bool watchShared_ = false;     // from a link or a file, not from the table
    bool clockWasVirtual_ = false; // the page's clock before the watch
    double watchRealStart_ = 0;
    long long watchClockStart_ = 0;
};

WebHost::WebHost(const HostOptions& options)
    : device_(options.size), askedRotation_(options.rotation), virtualClock_(options.hasScript),
      script_(options.script), scriptName_(options.scriptName), startMs_(emscripten_get_now())
{
    // Emscripten starts with a mask that makes every new file unreadable, the settings file too.
    ::umask(022);
    // The page's keys are the keyboard's, turned with the picture, and a new player is shown them;
    // one who came to watch a linked game is shown that game instead.
    viewer().setIntroducesKeys(!pageOpensAGame());
    viewer().setTouchFirst(pageTouchFirst());
    layout();
}

long long WebHost::now() const
{
    return virtualClock_ ? clock_ : static_cast<long long>(emscripten_get_now() - startMs_);
}

int WebHost::exec()
{
    const char* window = EMSCRIPTEN_EVENT_TARGET_WINDOW;
    emscripten_set_keydown_callback(window, this, true, onKey);
    emscripten_set_keyup_callback(window, this, true, onKey);
    // The stylus's events are taken as they bubble up, so a button on the page can keep its own.
    emscripten_set_mousedown_callback(window, this, false, onMouse);
    emscripten_set_mouseup_callback(window, this, false, onMouse);
    emscripten_set_touchstart_callback(window, this, false, onTouch);
    emscripten_set_touchend_callback(window, this, false, onTouch);
    emscripten_set_touchcancel_callback(window, this, false, onTouch);
    emscripten_set_visibilitychange_callback(this, true, onVisibility);
    emscripten_set_blur_callback(window, this, true, onBlur);
    emscripten_set_resize_callback(window, this, true, onResize);
    listenForPads();
    // An answer from the board is taken in from the page's loop, as the page's events are.
    http::setWake([this] {
        if (wakeId_)
            emscripten_clear_timeout(wakeId_);
        wakeId_ = emscripten_set_timeout(wakeUp, 0, this);
    });

    layout();
    showIcon();
    playSlice();
    // The page goes on calling back; main's frame, with the application in it, stays as it is.
    emscripten_exit_with_live_runtime();
    return 0;
}

void WebHost::advance(long long ms)
{
    long long until = clock_ + ms;
    while (!quitRequested_) {
        QTimer* timer = nextDueTimer(until);
        if (!timer)
            break;
        // Time stands at the timer's own moment, so a timer it starts counts from there.
        if (timer->dueAt() > clock_)
            clock_ = timer->dueAt();
        fireTimer(timer);
    }
    if (until > clock_)
        clock_ = until;
}

// The page has one thread: a script played in one go (a wait of hours is hours of ticks) would keep
// the tab from drawing or answering until it ended. It plays in slices of a few milliseconds, each
// a task of the page's own, and a long wait a piece at a time.
void WebHost::playSlice()
{
    constexpr double sliceMs = 20;
    constexpr long long waitPieceMs = 1000;
    const double until = emscripten_get_now() + sliceMs;
    while (scriptAt_ < script_.size() && emscripten_get_now() < until) {
        const script::Command& c = script_[scriptAt_];
        if (c.kind == script::Kind::Wait) {
            if (waitLeft_ < 0)
                waitLeft_ = c.a;
            const long long piece = std::min(waitLeft_, waitPieceMs);
            advance(piece);
            waitLeft_ -= piece;
        } else {
            play(c, scriptName_);
        }
        restartRunIfClosed();
        if (waitLeft_ <= 0) {
            waitLeft_ = -1;
            ++scriptAt_;
        }
    }
    afterEvent();
    if (scriptAt_ < script_.size()) {
        emscripten_set_timeout(playSliceLater, 0, this);
        return;
    }
    script_.clear();
    pageScriptPlayed();
}

// A grab shows the frame at once and tells the page its name, so a test can read the canvas there.
// The canvas holds what the viewer sees, in the device's orientation: the game's frame, or the
// dimmed frame under an overlay for a grabview.
bool WebHost::grabViewTo(const std::string& name)
{
    return grabScreenTo(name);
}

bool WebHost::grabScreenTo(const std::string& name) const
{
    const_cast<WebHost*>(this)->present();
    pageGrabbed(name.c_str());
    return true;
}

std::string WebHost::playScript(const char* text)
{
    script::Result parsed = script::parse(text ? text : "");
    if (!parsed.ok())
        return "line " + std::to_string(parsed.errorLine) + ": " + parsed.error;
    if (parsed.isReplay() && !watchingReplay())
        watchReplay(std::move(parsed.settings));
    // From here on the page's time stands still between commands.
    if (!virtualClock_) {
        clock_ = now();
        virtualClock_ = true;
    }
    for (const script::Command& c : parsed.commands) {
        play(c, "page script");
        restartRunIfClosed();
    }
    afterEvent();
    return {};
}

// Escape or a closed window ends the run: a page cannot close, so it stores the settings and shows
// the title screen again. Called only once the handler that closed the window has returned.
void WebHost::restartRunIfClosed()
{
    if (!quitRequested_)
        return;
    quitRequested_ = false;
    // A watched game that closes its window has only ended.
    if (watchingGame_) {
        endWatch();
        return;
    }
    qApp->endRun();
    pagePersist();
    qApp->beginRun();
    canvasValid_ = false;
    dirty_ = true;
    layout();
}

bool WebHost::watchesInItsLoop(const std::vector<script::Command>& commands, long long gameOverMs)
{
    watch_ = commands;
    script::Command gameOver;
    gameOver.kind = script::Kind::Wait;
    gameOver.a = static_cast<int>(gameOverMs);
    watch_.push_back(gameOver);
    watchAt_ = 0;
    watchWaitLeft_ = -1;
    watchingGame_ = true;
    watchInterrupted_ = false;
    clockWasVirtual_ = virtualClock_;
    clock_ = now();
    virtualClock_ = true;
    watchClockStart_ = clock_;
    watchRealStart_ = emscripten_get_now();
    viewer().startReplay();
    canvasValid_ = false;
    dirty_ = true;
    pageWatching(1);
    emscripten_set_timeout(watchSliceLater, 0, this);
    return true;
}

// The watched game's clock keeps to the page's: each slice plays what has fallen due since the last.
void WebHost::watchSlice()
{
    if (!watchingGame_)
        return;
    const long long due = watchClockStart_ + static_cast<long long>(emscripten_get_now() - watchRealStart_);
    while (watchingGame_ && !watchInterrupted_ && !quitRequested_ && watchAt_ < watch_.size()) {
        const script::Command& c = watch_[watchAt_];
        if (c.kind == script::Kind::Wait) {
            if (watchWaitLeft_ < 0)
                watchWaitLeft_ = c.a;
            const long long piece = std::min(watchWaitLeft_, due - clock_);
            if (piece > 0) {
                advance(piece);
                watchWaitLeft_ -= piece;
            }
            if (watchWaitLeft_ > 0)
                break;
            watchWaitLeft_ = -1;
        } else {
            play(c, "the watched game");
        }
        // The game as it stands when its last input has played: what a test compares.
        if (++watchAt_ == watch_.size() - 1) {
            present();
            pageWatchPlayed();
        }
    }
    if (quitRequested_) {
        quitRequested_ = false;
        endWatch();
    } else if (watchInterrupted_ || watchAt_ >= watch_.size()) {
        endWatch();
    } else {
        emscripten_set_timeout(watchSliceLater, 1000.0 / 60, this);
    }
    afterEvent();
}

void WebHost::endWatch()
{
    if (!watchingGame_)
        return;
    watchingGame_ = false;
    watch_.clear();
    viewer().endReplay();
    // The player's clock goes on from the watched game's, as after a replay handed over.
    virtualClock_ = clockWasVirtual_;
    if (!virtualClock_)
        startMs_ = emscripten_get_now() - static_cast<double>(clock_);
    const bool shared = watchShared_;
    watchShared_ = false;
    qApp->finishWatch(!shared);
    pageWatching(0);
    pagePersist();
    canvasValid_ = false;
    dirty_ = true;
    layout();
}

bool WebHost::watchShared(const std::string& text, std::string& error)
{
    if (watchingGame_) {
        error = "a game is being watched already";
        return false;
    }
    if (!qApp->watchGame(text, error))
        return false;
    watchShared_ = true;
    qApp->playPendingWatch();
    afterEvent();
    return true;
}

void WebHost::pageHidden()
{
    // The page may never come back: end the run, which stores the settings, while it still can.
    if (qApp->running()) {
        qApp->endRun();
        pagePersist();
    }
}

void WebHost::pageShown()
{
    if (!qApp->running()) {
        qApp->beginRun();
        canvasValid_ = false;
        dirty_ = true;
        layout();
        afterEvent();
    }
}

// A call the browser skipped (a page busy for a whole period), or calls that drift later and later
// (a browser that counts each period from the call before), leave the two out of step, and the next
// schedule() goes back to timeouts until they are in step again.
void WebHost::ticked(void* host)
{
    auto* self = static_cast<WebHost*>(host);
    self->nextTick_ += self->tickPeriod_;
    self->tickedAt_ = emscripten_get_now();
    self->wake();
}

void WebHost::wake()
{
    restartRunIfClosed();
    http::deliver();
    qApp->playPendingWatch();
    if (!virtualClock_)
        fireDueTimers();
    restartRunIfClosed();
    if (pads_ > 0)
        pollPads();
    afterEvent();
}

// After anything the page told us: show what changed and sleep until the next timer.
void WebHost::afterEvent()
{
    if (quitRequested_ || qApp->watchPending()) {
        // Not inside the handler that asked for it: a moment later, from the page's loop.
        if (wakeId_)
            emscripten_clear_timeout(wakeId_);
        wakeId_ = emscripten_set_timeout(wakeUp, 0, this);
        return;
    }
    if (dirty_)
        present();
    tendSound();
    listenForPads();
    schedule();
}

void WebHost::soundAsleep()
{
    soundAsleep_ = true;
    mixedUntil_ = now();
}

// While the page's audio sleeps, a sound to be heard wakes it; muted, the voices play on unheard here
// instead, so that unmuting neither replays what was given meanwhile nor resumes a stale effect.
void WebHost::tendSound()
{
    if (!soundAsleep_)
        return;
    if (!mixer_.muted()) {
        if (mixer_.pending() || mixer_.activeVoices() > 0) {
            soundAsleep_ = false;
            pageWakeSound();
        }
        return;
    }
    constexpr int scratchFrames = 4800;
    static int16_t scratch[scratchFrames];
    const long long t = now();
    long long frames = std::min<long long>((t - mixedUntil_) * Mixer::rate / 1000, Mixer::rate);
    mixedUntil_ = t;
    for (; frames > 0; frames -= scratchFrames)
        mixer_.mix(scratch, static_cast<int>(std::min<long long>(frames, scratchFrames)));
}

void WebHost::schedule()
{
    long long wait = idleWaitMs;
    QTimer* next = virtualClock_ ? nullptr : nextDueTimer(LLONG_MAX);
    if (next)
        wait = std::clamp(next->dueAt() - now(), 0LL, idleWaitMs);
    if (pads_ > 0)
        wait = std::min(wait, padPollMs);
    if (wakeId_)
        emscripten_clear_timeout(wakeId_);
    wakeId_ = 0;
    if (!ticksFor(pads_ > 0 ? nullptr : next))
        wakeId_ = emscripten_set_timeout(wakeUp, static_cast<double>(wait), this);
}

// A game's ticks are woken by a repeating timer of the page's, in step with the game's timer: a new
// timeout each tick costs the browser more. Begun just after the game's timer falls due, the page's
// timer is called just after it falls due each time, and it stops when the two part: the game's
// timer stops, starts again, or another comes due first. Whether it wakes the page for `next`.
bool WebHost::ticksFor(const QTimer* next)
{
    if (!next || next->isSingleShot() || next->interval() < minTickMs) {
        stopTicking();
        return false;
    }
    const double due = startMs_ + static_cast<double>(next->dueAt());
    const auto inStep = [due](double call) {
        return call >= due + tickMarginMs && call <= due + maxTickLagMs;
    };
    // In step: the next call comes no sooner than its earliest, and the last came not too late.
    if (tickId_ && tickPeriod_ == next->interval() && inStep(nextTick_) && inStep(tickedAt_ + tickPeriod_))
        return true;
    stopTicking();
    const double t = emscripten_get_now();
    if (!inStep(t + next->interval()))
        return false;
    tickPeriod_ = next->interval();
    nextTick_ = t + tickPeriod_;
    tickedAt_ = t;
    tickId_ = emscripten_set_interval(ticked, tickPeriod_, this);
    return true;
}

void WebHost::stopTicking()
{
    if (tickId_)
        emscripten_clear_interval(tickId_);
    tickId_ = 0;
}

// The picture takes the largest whole scale of device pixels that fits the page, so that every game
// pixel is the same square of the screen's own pixels at any device pixel ratio; CSS pixels are only
// how the page's style is told. A page taller than wide (a phone held upright) shows the picture
// unturned, as a portrait display does on the desktop, chosen again whenever the page's shape
// changes; `?rotate=` fixes it.
void WebHost::layout()
{
    const double ratio = pagePixelRatio();
    const int width = pageWidth(), height = pageHeight();
    pageDeviceWidth_ = static_cast<int>(std::floor(width * ratio));
    pageDeviceHeight_ = static_cast<int>(std::floor(height * ratio));
    const int rotation = view::chooseRotation(askedRotation_, width, height);
    if (rotation != rotation_)
        dirty_ = true;
    rotation_ = rotation;
    viewer().setRotation(rotation_);
    layout_ = view::pictureLayout(pageDeviceWidth_, pageDeviceHeight_, device_.width(), device_.height(),
                                  rotation_);
    pageShowLayout(layout_.x / ratio, layout_.y / ratio, layout_.width / ratio, layout_.height / ratio,
                   layout_.scale / ratio, rotation_);
}

// The main window's icon as the tab's, in the canvas's byte order.
void WebHost::showIcon()
{
    QWidget* main = qApp->mainWidget();
    const QPixmap* icon = main ? &main->icon() : nullptr;
    if (!icon || icon->isNull())
        return;
    std::vector<uint32_t> rgba(static_cast<size_t>(icon->width()) * icon->height());
    const uint32_t* src = icon->bits();
    for (size_t i = 0; i < rgba.size(); ++i) {
        const uint32_t p = src[i];
        rgba[i] = (p & 0xff00ff00u) | (p >> 16 & 0xffu) | (p & 0xffu) << 16;
    }
    pageShowIcon(rgba.data(), icon->width(), icon->height());
}

// The canvas holds the device's picture unturned, one canvas pixel a device pixel, and the page's
// style turns and scales it. A frame is turned into the canvas's byte order over the canvas's copy in
// one pass, which finds the rows that changed on the way, and only the band from the first of them to
// the last is sent, in one call: a call into the canvas costs far more than the unchanged pixels it
// may carry along, and finding the changes pixel by pixel cost more than sending them. A frame as it
// was sends nothing.
void WebHost::present()
{
    dirty_ = false;
    const viewer::Picture picture = viewer().picture();
    if (!picture.pixels)
        return;
    const int w = picture.width, h = picture.height;
    const size_t n = static_cast<size_t>(w) * h;
    const bool whole = !canvasValid_ || canvas_.size() != n || canvasWidth_ != w;
    if (whole) {
        canvas_.resize(n);
        canvasValid_ = true;
        canvasWidth_ = w;
    }
    int top = h, bottom = 0;
    for (int y = 0; y < h; ++y) {
        const size_t at = static_cast<size_t>(y) * w;
        if (toCanvasRow(canvas_.data() + at, picture.pixels + at, w) || whole) {
            top = std::min(top, y);
            bottom = y + 1;
        }
    }
    if (top >= bottom)
        return;
    pagePut(canvas_.data(), w, h, 0, top, w, bottom - top);
}

// A page pixel as the stylus on the device. Presses off the picture are ignored; a release off it is
// clamped to the picture's edge, so that every press still gets its release.
void WebHost::pointer(double clientX, double clientY, bool down, bool finger)
{
    QWidget* main = qApp->mainWidget();
    const QPixmap* surface = main ? main->surface() : nullptr;
    if (!main || !surface || surface->isNull())
        return;
    const double ratio = pagePixelRatio();
    int dx = 0, dy = 0;
    bool inside = view::windowToDevice(
        static_cast<int>(std::floor(clientX * ratio)), static_cast<int>(std::floor(clientY * ratio)),
        pageDeviceWidth_, pageDeviceHeight_, surface->width(), surface->height(), rotation_, dx, dy);
    if (down && !inside)
        return;
    viewer().pointer(QPoint(dx + main->x(), dy + main->y()), down, finger);
}

// While a page listens for controllers the browser polls them sixty times a second, which costs
// Chromium as much CPU as drawing the game. A pad shows itself only by a press while the page listens,
// so the page listens until the game is played with the keys, the mouse or a finger, and again at
// every pause (a hidden tab or another window pauses too); once a pad has pressed it stays heard.
void WebHost::listenForPads()
{
    if (viewer().paused())
        playedByHand_ = false;
    const bool listen = pads_ > 0 || !playedByHand_;
    if (listen == padsListened_)
        return;
    padsListened_ = listen;
    em_gamepad_callback_func callback = listen ? onPad : nullptr;
    if (emscripten_set_gamepadconnected_callback(this, true, callback) == EMSCRIPTEN_RESULT_SUCCESS)
        emscripten_set_gamepaddisconnected_callback(this, true, callback);
}

void WebHost::pollPads()
{
    if (emscripten_sample_gamepad_data() != EMSCRIPTEN_RESULT_SUCCESS)
        return;
    int count = std::min(emscripten_get_num_gamepads(), maxPads);
    for (int i = 0; i < count; ++i) {
        EmscriptenGamepadEvent pad;
        if (emscripten_get_gamepad_status(i, &pad) != EMSCRIPTEN_RESULT_SUCCESS || !pad.connected)
            continue;
        for (int b = 0; b < std::min(pad.numButtons, padButtons); ++b) {
            bool held = pad.digitalButton[b];
            viewer::PadButton button;
            if (held == padHeld_[i][b] || !padButton(b, button))
                continue;
            padHeld_[i][b] = held;
            viewer().button(button, held);
        }
        for (int axis = 0; axis < std::min(pad.numAxes, 2); ++axis)
            viewer().stick(i, axis, static_cast<int>(std::clamp(pad.axis[axis], -1.0, 1.0) * stickRange));
    }
}

EM_BOOL WebHost::onKey(int type, const EmscriptenKeyboardEvent* e, void* data)
{
    auto* host = static_cast<WebHost*>(data);
    host->restartRunIfClosed();
    // With Control, Alt or the system key held, a key is the browser's (reload, tab switch).
    if (e->ctrlKey || e->altKey || e->metaKey)
        return false;
    const int key = pageKey(e->key, e->code);
    host->playedByHand_ = true;
    host->viewer().key(key, type == EMSCRIPTEN_EVENT_KEYDOWN, e->repeat);
    host->afterEvent();
    // Keys the game has no use for keep their meaning in the browser, though they resume a pause.
    return key != Qt::Key_unknown && !viewer::isModifierKey(key);
}

EM_BOOL WebHost::onMouse(int type, const EmscriptenMouseEvent* e, void* data)
{
    auto* host = static_cast<WebHost*>(data);
    host->restartRunIfClosed();
    if (e->button != 0)
        return false;
    host->playedByHand_ = true;
    host->pointer(e->clientX, e->clientY, type == EMSCRIPTEN_EVENT_MOUSEDOWN, false);
    host->afterEvent();
    return false;
}

EM_BOOL WebHost::onTouch(int type, const EmscriptenTouchEvent* e, void* data)
{
    auto* host = static_cast<WebHost*>(data);
    host->restartRunIfClosed();
    const bool down = type == EMSCRIPTEN_EVENT_TOUCHSTART;
    host->playedByHand_ = true;
    // One finger is the stylus; the others are ignored while it is down.
    for (int i = 0; i < e->numTouches; ++i) {
        const EmscriptenTouchPoint& t = e->touches[i];
        if (!t.isChanged)
            continue;
        if (down ? host->touch_ >= 0 : t.identifier != host->touch_)
            continue;
        host->touch_ = down ? t.identifier : -1;
        host->pointer(t.clientX, t.clientY, down, true);
    }
    host->afterEvent();
    // Handled here, so the browser makes no mouse events of it, nor scrolls or zooms.
    return true;
}

EM_BOOL WebHost::onVisibility(int, const EmscriptenVisibilityChangeEvent* e, void* data)
{
    auto* host = static_cast<WebHost*>(data);
    host->restartRunIfClosed();
    // A hidden page pauses the game as a minimised window does.
    host->viewer().setHidden(e->hidden);
    if (!e->hidden) {
        host->canvasValid_ = false;
        host->dirty_ = true;
    }
    host->afterEvent();
    return false;
}

EM_BOOL WebHost::onBlur(int, const EmscriptenFocusEvent*, void* data)
{
    auto* host = static_cast<WebHost*>(data);
    host->restartRunIfClosed();
    host->viewer().focusLost();
    host->afterEvent();
    return false;
}

EM_BOOL WebHost::onResize(int, const EmscriptenUiEvent*, void* data)
{
    auto* host = static_cast<WebHost*>(data);
    host->restartRunIfClosed();
    host->layout();
    host->afterEvent();
    return false;
}

EM_BOOL WebHost::onPad(int type, const EmscriptenGamepadEvent*, void* data)
{
    auto* host = static_cast<WebHost*>(data);
    host->restartRunIfClosed();
    host->pads_ += type == EMSCRIPTEN_EVENT_GAMEPADCONNECTED ? 1 : -1;
    host->pads_ = std::max(host->pads_, 0);
    host->afterEvent();
    return false;
}

WebHost* webHost()
{
    return qApp ? dynamic_cast<WebHost*>(qApp->host()) : nullptr;
}

} // namespace

// Called by the page's script.
extern "C" {

EMSCRIPTEN_KEEPALIVE const char* korvane_play(const char* text)
{
    static std::string result;
    WebHost* host = webHost();
    result = host ? host->playScript(text) : "the game has not started";
    return result.c_str();
}

// The next `frames` samples of the game's sound, for the page's audio; null without a game.
EMSCRIPTEN_KEEPALIVE const int16_t* korvane_mix(int frames)
{
    constexpr int maxFrames = 16384;
    static std::vector<int16_t> samples;
    WebHost* host = webHost();
    if (!host || frames <= 0 || frames > maxFrames)
        return nullptr;
    samples.resize(static_cast<size_t>(frames));
    host->mixer()->mix(samples.data(), frames);
    return samples.data();
}

// The samples a second of korvane_mix(), for the page's audio context.
EMSCRIPTEN_KEEPALIVE int korvane_sample_rate()
{
    return Mixer::rate;
}

// Whether the page's audio may sleep: nothing sounds or is about to, or nothing would be heard.
EMSCRIPTEN_KEEPALIVE int korvane_sound_idle()
{
    WebHost* host = webHost();
    Mixer* mixer = host ? host->mixer() : nullptr;
    return !mixer || mixer->muted() || (mixer->activeVoices() == 0 && !mixer->pending());
}

EMSCRIPTEN_KEEPALIVE void korvane_sound_asleep()
{
    if (WebHost* host = webHost())
        host->soundAsleep();
}

// Watches a replay from a link or a dropped file; '' or why it cannot be watched.
EMSCRIPTEN_KEEPALIVE const char* korvane_watch(const char* text)
{
    static std::string result;
    WebHost* host = webHost();
    if (!host)
        result = "the game has not started";
    else if (!host->watchShared(text ? text : "", result))
        result = result.empty() ? "it cannot be watched" : result;
    else
        result.clear();
    return result.c_str();
}

EMSCRIPTEN_KEEPALIVE void korvane_page_hidden()
{
    if (WebHost* host = webHost())
        host->pageHidden();
}

EMSCRIPTEN_KEEPALIVE void korvane_page_shown()
{
    if (WebHost* host = webHost())
        host->pageShown();
}
}

namespace {

bool webPageAvailable(std::string&)
{
    return true;
}

std::unique_ptr<Host> makeWebHost(const HostOptions& options, std::string&)
{
    return std::make_unique<WebHost>(options);
}

} // namespace

// A page plays the script it is given on its own canvas: the tests compare it with offscreen.
extern const HostKind webHostRow{"web", makeWebHost, webPageAvailable, true, true};
