// The libretro host: the program as a core that a libretro frontend (RetroArch and the like) loads.
// The frontend owns the display, the pads and the sound device, and calls retro_run() sixty times
// a second; each call moves a virtual clock on by a sixtieth of a second, fires the timers that
// fall due as the offscreen host does, mixes the sound of that stretch and hands over the picture,
// turned as the desktop turns it. A run is therefore exact and repeatable, which save states,
// rewind and input movies rely on.
//
// The program's main() runs on a stack of its own: it makes the application and the main window
// and enters exec(), which hands control back to the frontend at once and stays there, keeping
// main's frame and everything in it alive, until the core is unloaded.

#include "host.h"
#include "mixer.h"
#include "presenter.h"
#include "qapplication.h"
#include "qpixmap.h"
#include "qtimer.h"
#include "qwidget.h"
#include "script.h"
#include "view.h"

#include <libretro.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <link.h>
#include <memory>
#include <optional>
#include <string>
#include <ucontext.h>
#include <vector>

// The program's entry, built into the core under this name; absent from the other programs.
extern int programMain(int argc, char** argv) __attribute__((weak));

namespace {

// The frontend's pace, and what a call moves the clock on by: 1000/60 ms, kept in whole
// microseconds with the remainder carried from call to call.
constexpr int callsPerSecond = 60;
constexpr long long microsPerSecond = 1000000;
// The sound of one call, at most: 48000/60 samples, give or take the millisecond the mixing
// boundaries fall on.
constexpr int samplesPerMs = Mixer::rate / 1000;
// main()'s stack: the program's start renders every sound and draws every image on it.
constexpr size_t programStackBytes = 8 << 20;
// Save states have room for this many timers; the program makes one.
constexpr int maxTimers = 16;

// Names the frontend shows and keeps the options under.
constexpr const char* coreName = "Korvane";
constexpr const char* turnOption = "korvane_turn";
constexpr const char* handOption = "korvane_hand";
constexpr const char* soundOption = "korvane_sound";
// The program's stored settings that the options stand for.
constexpr const char* settingsName = "Korvane";
constexpr const char* settingsGroup = "Settings";

retro_environment_t environment = nullptr;
retro_video_refresh_t videoRefresh = nullptr;
retro_audio_sample_t audioSample = nullptr;
retro_audio_sample_batch_t audioBatch = nullptr;
retro_input_poll_t inputPoll = nullptr;
retro_input_state_t inputState = nullptr;

// The pad's buttons as this host reads them; the order is the save state's bit order.
enum Button { Up, Down, Left, Right, A, B, Start, Select, X, Y, buttonCount };
constexpr unsigned padIds[buttonCount] = {RETRO_DEVICE_ID_JOYPAD_UP,    RETRO_DEVICE_ID_JOYPAD_DOWN,
                                          RETRO_DEVICE_ID_JOYPAD_LEFT,  RETRO_DEVICE_ID_JOYPAD_RIGHT,
                                          RETRO_DEVICE_ID_JOYPAD_A,     RETRO_DEVICE_ID_JOYPAD_B,
                                          RETRO_DEVICE_ID_JOYPAD_START, RETRO_DEVICE_ID_JOYPAD_SELECT,
                                          RETRO_DEVICE_ID_JOYPAD_X,     RETRO_DEVICE_ID_JOYPAD_Y};

std::optional<std::string> option(const char* key)
{
    retro_variable v{key, nullptr};
    if (!environment || !environment(RETRO_ENVIRONMENT_GET_VARIABLE, &v) || !v.value)
        return std::nullopt;
    return std::string(v.value);
}

// What the options say, each falling back to its default when the frontend has no value.
struct Options {
    int rotation = 90;
    bool lefthand = false;
    bool sound = true;
};

Options readOptions()
{
    Options o;
    o.rotation = option(turnOption).value_or("turned") == "upright" ? 0 : 90;
    o.lefthand = option(handOption).value_or("right") == "left";
    o.sound = option(soundOption).value_or("on") != "off";
    return o;
}

void declareOptions()
{
    static retro_core_option_v2_category categories[] = {{nullptr, nullptr, nullptr}};
    static retro_core_option_v2_definition definitions[] = {
        {turnOption,
         "Picture",
         nullptr,
         "Turned lays the picture on its side with the horizon at the top, to fill a landscape screen; "
         "upright shows it as the handheld does.",
         nullptr,
         nullptr,
         {{"turned", "Turned, horizon at the top"}, {"upright", "Upright"}, {nullptr, nullptr}},
         "turned"},
        {handOption,
         "Hand",
         nullptr,
         "The hand that holds the device: the picture and the fire and bomb keys follow it. Changing it "
         "starts again at the title.",
         nullptr,
         nullptr,
         {{"right", "Right hand"}, {"left", "Left hand"}, {nullptr, nullptr}},
         "right"},
        {soundOption,
         "Sound",
         nullptr,
         "The game's sound; Y on the pad switches it too.",
         nullptr,
         nullptr,
         {{"on", "On"}, {"off", "Off"}, {nullptr, nullptr}},
         "on"},
        {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {{nullptr, nullptr}}, nullptr},
    };
    static retro_core_options_v2 options{categories, definitions};
    unsigned version = 0;
    if (environment(RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION, &version) && version >= 2 &&
        environment(RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2, &options))
        return;
    // An older frontend: the first value listed is the default.
    static const retro_variable variables[] = {
        {turnOption, "Picture; turned|upright"},
        {handOption, "Hand; right|left"},
        {soundOption, "Sound; on|off"},
        {nullptr, nullptr},
    };
    environment(RETRO_ENVIRONMENT_SET_VARIABLES, const_cast<retro_variable*>(variables));
}

void declareInputs()
{
    static const retro_input_descriptor descriptors[] = {
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_UP, "Up"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_DOWN, "Down"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_LEFT, "Left"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_RIGHT, "Right"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_A, "Fire"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_B, "Bomb"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_START, "Start"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_SELECT, "Best games"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_X, "Pause"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_Y, "Sound on/off"},
        {0, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_LEFT, RETRO_DEVICE_ID_ANALOG_X, "Left / right"},
        {0, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_LEFT, RETRO_DEVICE_ID_ANALOG_Y, "Up / down"},
        {0, 0, 0, 0, nullptr},
    };
    environment(RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS, const_cast<retro_input_descriptor*>(descriptors));
}

// The build's own identity: the GNU build ID that the linker writes from the code's bytes, so that
// two builds of one version differ and the same build on another machine agrees.
std::string buildIdentity()
{
    struct Search {
        const void* inside;
        std::string id;
    } search{reinterpret_cast<const void*>(&buildIdentity), {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            const auto at = reinterpret_cast<ElfW(Addr)>(s->inside);
            bool ours = false;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& p = info->dlpi_phdr[i];
                const ElfW(Addr) start = info->dlpi_addr + p.p_vaddr;
                if (p.p_type == PT_LOAD && at >= start && at < start + p.p_memsz)
                    ours = true;
            }
            if (!ours)
                return 0;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& p = info->dlpi_phdr[i];
                if (p.p_type != PT_NOTE)
                    continue;
                const auto* note = reinterpret_cast<const unsigned char*>(info->dlpi_addr + p.p_vaddr);
                const unsigned char* end = note + p.p_memsz;
                while (note + sizeof(ElfW(Nhdr)) <= end) {
                    const auto* h = reinterpret_cast<const ElfW(Nhdr)*>(note);
                    const unsigned char* name = note + sizeof(ElfW(Nhdr));
                    const unsigned char* desc = name + ((h->n_namesz + 3) & ~3u);
                    if (h->n_type == NT_GNU_BUILD_ID && h->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0)
                        s->id.assign(reinterpret_cast<const char*>(desc), h->n_descsz);
                    note = desc + ((h->n_descsz + 3) & ~3u);
                }
            }
            return 1;
        },
        &search);
    return std::string(KORVANE_VERSION) + '\0' + search.id;
}

// FNV-1a, 64 bits: a state damaged in storage or made up is refused before any of it is read.
unsigned long long checksum(const std::uint8_t* bytes, size_t size)
{
    unsigned long long hash = 14695981039346656037ull;
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

// Writes and reads a save state's plain values in the machine's own order: a state goes back into
// the same build, which the header checks, so never into a machine of another order.
class Writer {
public:
    explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}
    template <class T> void put(const T& value)
    {
        const size_t at = out_.size();
        out_.resize(at + sizeof value);
        std::memcpy(out_.data() + at, &value, sizeof value);
    }
    void bytes(const std::uint8_t* data, size_t size) { out_.insert(out_.end(), data, data + size); }

private:
    std::vector<std::uint8_t>& out_;
};

class Reader {
public:
    Reader(const std::uint8_t* data, size_t size) : data_(data), size_(size) {}
    template <class T> bool get(T& value)
    {
        if (size_ - at_ < sizeof value)
            return false;
        std::memcpy(&value, data_ + at_, sizeof value);
        at_ += sizeof value;
        return true;
    }
    const std::uint8_t* take(size_t size)
    {
        if (size_ - at_ < size)
            return nullptr;
        at_ += size;
        return data_ + at_ - size;
    }

private:
    const std::uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

constexpr char stateMagic[8] = {'K', 'V', 'N', 'S', 'T', 'A', 'T', '1'};

// main() on its own stack, entered from the frontend's calls and left back to them.
struct Program {
    ucontext_t frontend{};
    ucontext_t own{};
    std::unique_ptr<char[]> stack;
    bool ended = false;
};
Program* program = nullptr;
// Whether the program was started with a seed of its own (KORVANE_SEED).
bool fixedSeed = false;

// Into main()'s stack until the program next yields, and back.
void enterProgram()
{
    swapcontext(&program->frontend, &program->own);
}

void yieldToFrontend()
{
    swapcontext(&program->own, &program->frontend);
}

// KORVANE_SEED=N plays the game that -seed N plays, for runs that must repeat (a test, a movie
// recorded by hand); without it each start seeds from the clock as the program does.
void runProgram()
{
    char name[] = "korvane", platform[] = "-platform", host[] = "libretro", seedOption[] = "-seed";
    std::string seed;
    if (const char* wanted = std::getenv("KORVANE_SEED");
        wanted && script::parseNumber(wanted, script::maxSeed))
        seed = wanted;
    fixedSeed = !seed.empty();
    char* argv[] = {name, platform, host, seedOption, seed.data(), nullptr};
    int argc = seed.empty() ? 3 : 5;
    programMain(argc, argv);
    program->ended = true;
}

class LibretroHost : public Host {
public:
    LibretroHost(QSize device, std::optional<std::string> folder, Options options, bool fixedSeed)
        : device_(device), folder_(std::move(folder)), options_(options), fixedSeed_(fixedSeed)
    {
        viewer().setRotation(options_.rotation);
    }

    long long now() const override { return clock_; }
    QSize screenSize() const override { return device_; }
    int exec() override;
    Mixer* mixer() override { return &mixer_; }
    // No save folder from the frontend: the settings live for the session only, and nothing is
    // written beside the core or in the desktop's folders.
    std::optional<std::string> settingsFolder() const override { return folder_.value_or(""); }
    bool repeatsAFixedGame() const override { return fixedSeed_; }

    // One call of the frontend: the pad read, the clock moved on, the sound and the picture sent.
    void run();
    void leave() { leaving_ = true; }
    // The options stand for the stored hand and sound: the game reads them in their place.
    void takeOptionsAsSettings()
    {
        standInForSetting(settingsName, settingsGroup, "Lefthand", options_.lefthand ? "1" : "0");
        standInForSetting(settingsName, settingsGroup, "Sound", options_.sound ? "1" : "0");
    }
    // The frontend's reset: the title again, as a new run of the program.
    void restart();
    int rotation() const { return options_.rotation; }
    // The picture's size as the frontend shows it.
    int outputWidth() const { return options_.rotation == 90 ? device_.height() : device_.width(); }
    int outputHeight() const { return options_.rotation == 90 ? device_.width() : device_.height(); }

    size_t stateSize();
    bool saveState(std::uint8_t* out, size_t size);
    bool loadState(const std::uint8_t* in, size_t size);

private:
    void applyOptions();
    void button(Button b, bool down);
    void readPad();
    void readPointer();
    void advanceOneCall();
    void catchUpSound();
    void sendSound();
    void present();
    void restartRunIfClosed();
    std::vector<std::uint8_t> hostState();
    const QPixmap* mainSurface() const;

    QSize device_;
    std::optional<std::string> folder_;
    Options options_;
    bool fixedSeed_;
    Mixer mixer_;
    bool leaving_ = false;

    // The clock: the call count's share of time in microseconds, and in milliseconds as the timers
    // see it, standing at each timer's own moment while it fires.
    long long micros_ = 0;
    long long carry_ = 0; // sixtieths of a microsecond not yet counted
    long long clock_ = 0;
    // Samples mixed since time 0, and of those, sent to the frontend.
    long long mixed_ = 0;
    long long sent_ = 0;
    std::vector<std::int16_t> mono_;
    std::vector<std::int16_t> stereo_;

    // The pad as last read: the buttons held and the stylus.
    unsigned held_ = 0;
    bool pointerDown_ = false;
    int bombArrow_ = Qt::Key_Down; // the viewer's arrow B pressed last

    view::Shown shown_;
    std::vector<uint32_t> picture_;
    size_t stateSize_ = 0;
};

LibretroHost* current = nullptr;

int LibretroHost::exec()
{
    quitRequested_ = false;
    exitCode_ = 0;
    while (!leaving_)
        yieldToFrontend();
    return 0;
}

const QPixmap* LibretroHost::mainSurface() const
{
    QWidget* main = qApp ? qApp->mainWidget() : nullptr;
    const QPixmap* surface = main ? main->surface() : nullptr;
    return surface && !surface->isNull() ? surface : nullptr;
}

void LibretroHost::applyOptions()
{
    bool changed = false;
    if (!environment(RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE, &changed) || !changed)
        return;
    const Options next = readOptions();
    if (next.rotation != options_.rotation) {
        options_.rotation = next.rotation;
        viewer().setRotation(options_.rotation);
        shown_.valid = false;
        retro_game_geometry geometry{static_cast<unsigned>(outputWidth()),
                                     static_cast<unsigned>(outputHeight()),
                                     static_cast<unsigned>(std::max(device_.width(), device_.height())),
                                     static_cast<unsigned>(std::max(device_.width(), device_.height())),
                                     float(outputWidth()) / float(std::max(outputHeight(), 1))};
        environment(RETRO_ENVIRONMENT_SET_GEOMETRY, &geometry);
    }
    if (next.sound != options_.sound) {
        options_.sound = next.sound;
        // The game's own switch, so that it shows and stores the choice as M does.
        if (mixer_.muted() == options_.sound)
            tapKey(Qt::Key_M);
    }
    if (next.lefthand != options_.lefthand) {
        // The hand is read as the game starts: a new run takes it, from the title.
        options_.lefthand = next.lefthand;
        options_.sound = !mixer_.muted();
        takeOptionsAsSettings();
        restart();
    }
}

// The viewer's arrow that reaches the device as `deviceKey` on the picture as it is turned.
int viewerArrow(int deviceKey, int rotation)
{
    for (int arrow : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down}) {
        if (view::deviceKey(arrow, rotation) == deviceKey)
            return arrow;
    }
    return deviceKey;
}

// A pad button pressed or let go, as the viewer's policy takes it: the arrows turned with the
// picture, A fire, Start start, X pause, Y sound, Select (a controller's Back) the best-games table;
// B the key beside the screen that bombs for the hand in force.
void LibretroHost::button(Button b, bool down)
{
    switch (b) {
    case Up:
        viewer().button(viewer::PadButton::Up, down);
        break;
    case Down:
        viewer().button(viewer::PadButton::Down, down);
        break;
    case Left:
        viewer().button(viewer::PadButton::Left, down);
        break;
    case Right:
        viewer().button(viewer::PadButton::Right, down);
        break;
    case A:
        viewer().button(viewer::PadButton::A, down);
        break;
    case B:
        // Asked of the game at each press (the arrows flip the hand on the title screen); the release
        // goes to the key that was pressed.
        if (down)
            bombArrow_ = viewerArrow(qApp->lefthanded() ? Qt::Key_Right : Qt::Key_Left, options_.rotation);
        viewer().key(bombArrow_, down, false);
        break;
    case Start:
        viewer().button(viewer::PadButton::Start, down);
        break;
    case Select:
        viewer().button(viewer::PadButton::Back, down);
        break;
    case X:
        viewer().button(viewer::PadButton::X, down);
        break;
    case Y: {
        const bool wasMuted = mixer_.muted();
        viewer().button(viewer::PadButton::Y, down);
        // The frontend keeps the option in step with the game's switch.
        if (mixer_.muted() != wasMuted) {
            options_.sound = !mixer_.muted();
            retro_variable v{soundOption, options_.sound ? "on" : "off"};
            environment(RETRO_ENVIRONMENT_SET_VARIABLE, &v);
        }
        break;
    }
    default:
        break;
    }
}

void LibretroHost::readPad()
{
    unsigned now = 0;
    for (int b = 0; b < buttonCount; ++b) {
        if (inputState(0, RETRO_DEVICE_JOYPAD, 0, padIds[b]))
            now |= 1u << b;
    }
    for (int b = 0; b < buttonCount; ++b) {
        const unsigned bit = 1u << b;
        if ((now ^ held_) & bit)
            button(static_cast<Button>(b), (now & bit) != 0);
    }
    held_ = now;
    for (int axis = 0; axis < 2; ++axis)
        viewer().stick(0, axis,
                       inputState(0, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_LEFT,
                                  axis == 0 ? RETRO_DEVICE_ID_ANALOG_X : RETRO_DEVICE_ID_ANALOG_Y));
}

// The pointer (a touch screen, a mouse over the picture) as the stylus. The frontend gives its
// position from -0x7fff to 0x7fff across the picture it shows.
void LibretroHost::readPointer()
{
    const bool down = inputState(0, RETRO_DEVICE_POINTER, 0, RETRO_DEVICE_ID_POINTER_PRESSED) != 0;
    if (down == pointerDown_)
        return;
    QWidget* main = qApp->mainWidget();
    const QPixmap* surface = mainSurface();
    if (!main || !surface)
        return;
    pointerDown_ = down;
    const int px = inputState(0, RETRO_DEVICE_POINTER, 0, RETRO_DEVICE_ID_POINTER_X);
    const int py = inputState(0, RETRO_DEVICE_POINTER, 0, RETRO_DEVICE_ID_POINTER_Y);
    const int w = outputWidth(), h = outputHeight();
    const int wx = std::clamp((px + 0x7fff) * w / 0xfffe, 0, w - 1);
    const int wy = std::clamp((py + 0x7fff) * h / 0xfffe, 0, h - 1);
    int dx = 0, dy = 0;
    view::windowToDevice(wx, wy, w, h, surface->width(), surface->height(), options_.rotation, dx, dy);
    viewer().pointer(QPoint(dx + main->x(), dy + main->y()), down);
}

void LibretroHost::catchUpSound()
{
    const long long until = clock_ * samplesPerMs;
    if (until <= mixed_)
        return;
    const size_t from = mono_.size();
    mono_.resize(from + static_cast<size_t>(until - mixed_));
    mixer_.mix(mono_.data() + from, static_cast<int>(until - mixed_));
    mixed_ = until;
}

void LibretroHost::advanceOneCall()
{
    micros_ += microsPerSecond / callsPerSecond;
    carry_ += microsPerSecond % callsPerSecond;
    if (carry_ >= callsPerSecond) {
        carry_ -= callsPerSecond;
        ++micros_;
    }
    const long long until = micros_ / 1000;
    for (;;) {
        QTimer* timer = nextDueTimer(until);
        if (!timer)
            break;
        // Time stands at the timer's own moment, so a timer it starts counts from there, and the
        // sound it asks for begins at its own sample.
        if (timer->dueAt() > clock_)
            clock_ = timer->dueAt();
        catchUpSound();
        fireTimer(timer);
        restartRunIfClosed();
    }
    if (until > clock_)
        clock_ = until;
    catchUpSound();
}

// The frontend takes the sound as interleaved stereo; the game's is mono.
void LibretroHost::sendSound()
{
    stereo_.resize(mono_.size() * 2);
    for (size_t i = 0; i < mono_.size(); ++i)
        stereo_[2 * i] = stereo_[2 * i + 1] = mono_[i];
    size_t done = 0;
    while (done < mono_.size()) {
        const size_t taken = audioBatch(stereo_.data() + 2 * done, mono_.size() - done);
        if (taken == 0)
            break;
        done += taken;
    }
    sent_ += static_cast<long long>(mono_.size());
    mono_.clear();
}

void LibretroHost::present()
{
    const int w = outputWidth(), h = outputHeight();
    picture_.resize(static_cast<size_t>(w) * h);
    const viewer::Picture shown = viewer().picture();
    const view::Layout layout = view::pictureLayout(w, h, shown.width, shown.height, options_.rotation);
    view::present(shown.pixels, shown.width, shown.height, layout, options_.rotation,
                  view::Surface{picture_.data(), w, h, w}, shown_);
    videoRefresh(picture_.data(), static_cast<unsigned>(w), static_cast<unsigned>(h),
                 static_cast<size_t>(w) * sizeof(uint32_t));
}

void LibretroHost::restart()
{
    qApp->endRun();
    qApp->beginRun();
    shown_.valid = false;
}

// Escape closes the main window and ends the run; a core has nowhere to go, so the title comes back.
void LibretroHost::restartRunIfClosed()
{
    if (!quitRequested_)
        return;
    quitRequested_ = false;
    qApp->endRun();
    qApp->beginRun();
    shown_.valid = false;
}

void LibretroHost::run()
{
    applyOptions();
    inputPoll();
    readPad();
    readPointer();
    restartRunIfClosed();
    advanceOneCall();
    present();
    sendSound();
}

// The host's own share of a state: the clock, the sound's position, the pad as last read, whether
// the game stands paused, the timers' schedules and the main window's picture (the paused frame's
// too: the game does not paint while paused).
std::vector<std::uint8_t> LibretroHost::hostState()
{
    std::vector<std::uint8_t> out;
    Writer w(out);
    w.put(micros_);
    w.put(carry_);
    w.put(clock_);
    w.put(mixed_);
    w.put(sent_);
    w.put(held_);
    w.put(static_cast<std::uint8_t>(pointerDown_));
    w.put(static_cast<std::uint8_t>(viewer().paused()));
    const std::vector<QTimer*>& all = timers();
    w.put(static_cast<std::int32_t>(all.size()));
    w.put(startCount());
    for (int i = 0; i < maxTimers; ++i) {
        const QTimer* t = i < static_cast<int>(all.size()) ? all[static_cast<size_t>(i)] : nullptr;
        w.put(static_cast<std::uint8_t>(t && t->isActive()));
        w.put(static_cast<std::uint8_t>(t && t->isSingleShot()));
        w.put(static_cast<std::int32_t>(t ? t->interval() : 0));
        w.put(t ? t->dueAt() : 0LL);
        w.put(t ? t->startOrder() : 0LL);
    }
    const QPixmap* surface = mainSurface();
    const size_t pixels = static_cast<size_t>(device_.width()) * device_.height();
    std::vector<uint32_t> picture(pixels, 0);
    if (surface && static_cast<size_t>(surface->width()) * surface->height() == pixels)
        std::copy(surface->bits(), surface->bits() + pixels, picture.begin());
    w.bytes(reinterpret_cast<const std::uint8_t*>(picture.data()), pixels * sizeof(uint32_t));
    return out;
}

// A state is the magic, the build's identity, the sizes of its parts and a checksum, then the
// parts: the host's, the mixer's and the program's.
size_t LibretroHost::stateSize()
{
    if (stateSize_ == 0) {
        const size_t program = qApp->snapshot().size ? qApp->snapshot().size() : 0;
        if (program == 0 || timers().size() > static_cast<size_t>(maxTimers))
            return 0;
        stateSize_ = sizeof stateMagic + sizeof(std::uint32_t) + buildIdentity().size() +
                     3 * sizeof(std::uint32_t) + sizeof(unsigned long long) + hostState().size() +
                     mixer_.saveState().size() + program;
    }
    return stateSize_;
}

bool LibretroHost::saveState(std::uint8_t* out, size_t size)
{
    // The program's overlays (the best-games table, the initials entry) keep a state of their own
    // that no save state holds.
    if (stateSize() == 0 || size < stateSize() || viewer().programOverlay())
        return false;
    std::vector<std::uint8_t> body;
    Writer b(body);
    const std::vector<std::uint8_t> host = hostState(), sound = mixer_.saveState();
    const size_t program = qApp->snapshot().size();
    b.put(static_cast<std::uint32_t>(host.size()));
    b.put(static_cast<std::uint32_t>(sound.size()));
    b.put(static_cast<std::uint32_t>(program));
    b.bytes(host.data(), host.size());
    b.bytes(sound.data(), sound.size());
    body.resize(body.size() + program);
    qApp->snapshot().save(body.data() + body.size() - program);

    std::vector<std::uint8_t> state;
    Writer s(state);
    const std::string identity = buildIdentity();
    s.bytes(reinterpret_cast<const std::uint8_t*>(stateMagic), sizeof stateMagic);
    s.put(static_cast<std::uint32_t>(identity.size()));
    s.bytes(reinterpret_cast<const std::uint8_t*>(identity.data()), identity.size());
    s.put(checksum(body.data(), body.size()));
    s.bytes(body.data(), body.size());
    if (state.size() != stateSize())
        return false;
    std::memcpy(out, state.data(), state.size());
    return true;
}

bool LibretroHost::loadState(const std::uint8_t* in, size_t size)
{
    if (stateSize() == 0 || size < stateSize())
        return false;
    Reader r(in, stateSize());
    const std::string identity = buildIdentity();
    const std::uint8_t* magic = r.take(sizeof stateMagic);
    std::uint32_t identitySize = 0;
    if (!magic || std::memcmp(magic, stateMagic, sizeof stateMagic) != 0 || !r.get(identitySize) ||
        identitySize != identity.size())
        return false;
    const std::uint8_t* theirs = r.take(identitySize);
    unsigned long long sum = 0;
    if (!theirs || std::memcmp(theirs, identity.data(), identitySize) != 0 || !r.get(sum))
        return false;
    const size_t bodySize = stateSize() - sizeof stateMagic - sizeof identitySize - identitySize - sizeof sum;
    const std::uint8_t* body = r.take(bodySize);
    if (!body || checksum(body, bodySize) != sum)
        return false;

    // Every part is read and checked before anything changes.
    Reader b(body, bodySize);
    std::uint32_t hostBytes = 0, soundBytes = 0, programBytes = 0;
    const std::vector<std::uint8_t> hostNow = hostState();
    if (!b.get(hostBytes) || !b.get(soundBytes) || !b.get(programBytes) || hostBytes != hostNow.size() ||
        soundBytes != mixer_.saveState().size() || programBytes != qApp->snapshot().size())
        return false;
    Reader h(b.take(hostBytes), hostBytes);
    const std::uint8_t* soundAt = b.take(soundBytes);
    const std::uint8_t* programAt = b.take(programBytes);
    struct {
        long long micros_ = 0, carry_ = 0, clock_ = 0, mixed_ = 0, sent_ = 0;
        unsigned held_ = 0;
    } next;
    std::uint8_t pointerDown = 0, paused = 0;
    std::int32_t timerCount = 0;
    long long startCount = 0;
    h.get(next.micros_);
    h.get(next.carry_);
    h.get(next.clock_);
    h.get(next.mixed_);
    h.get(next.sent_);
    h.get(next.held_);
    h.get(pointerDown);
    h.get(paused);
    h.get(timerCount);
    h.get(startCount);
    struct Schedule {
        std::uint8_t active = 0, singleShot = 0;
        std::int32_t interval = 0;
        long long dueAt = 0, startOrder = 0;
    };
    Schedule schedules[maxTimers];
    for (Schedule& t : schedules) {
        h.get(t.active);
        h.get(t.singleShot);
        h.get(t.interval);
        h.get(t.dueAt);
        h.get(t.startOrder);
    }
    const size_t pixels = static_cast<size_t>(device_.width()) * device_.height();
    const std::uint8_t* picture = h.take(pixels * sizeof(uint32_t));
    const bool timeSane = next.micros_ >= 0 && next.carry_ >= 0 && next.carry_ < callsPerSecond &&
                          next.clock_ == next.micros_ / 1000 && next.mixed_ == next.clock_ * samplesPerMs &&
                          next.sent_ == next.mixed_;
    bool schedulesSane = timerCount == static_cast<std::int32_t>(timers().size()) && startCount >= 0;
    for (int i = 0; i < timerCount && schedulesSane; ++i) {
        const Schedule& t = schedules[i];
        schedulesSane = t.active <= 1 && t.singleShot <= 1 && t.interval >= 0 && t.startOrder >= 0 &&
                        t.startOrder <= startCount && t.dueAt >= 0;
    }
    if (!picture || !timeSane || !schedulesSane || pointerDown > 1 || paused > 1 ||
        next.held_ >= (1u << buttonCount) || !mainSurface() ||
        mainSurface()->width() * mainSurface()->height() != static_cast<int>(pixels))
        return false;

    // The sound and the program check their own parts; the program's goes last, as only it can fail
    // after the sound's is taken, and the sound's is then put back.
    const std::vector<std::uint8_t> soundBefore = mixer_.saveState();
    if (!mixer_.restoreState(std::vector<std::uint8_t>(soundAt, soundAt + soundBytes)))
        return false;
    std::vector<std::uint8_t> programBefore(programBytes);
    qApp->snapshot().save(programBefore.data());
    if (!qApp->snapshot().load(programAt)) {
        mixer_.restoreState(soundBefore);
        return false;
    }

    // Everything has passed: the host takes its own part. The game shows again, its picture goes
    // back, and a paused state pauses over it as the viewer pauses; showing or hiding the game starts
    // or stops its timer and its sound, so the schedules and the sound's state are put back last.
    QWidget* main = qApp->mainWidget();
    if (!main->isShown()) {
        viewer().reset();
        showMain();
    }
    auto* surface = const_cast<QPixmap*>(mainSurface());
    std::memcpy(surface->bits(), picture, pixels * sizeof(uint32_t));
    if (paused)
        viewer().pause();
    mixer_.restoreState(std::vector<std::uint8_t>(soundAt, soundAt + soundBytes));
    micros_ = next.micros_;
    carry_ = next.carry_;
    clock_ = next.clock_;
    mixed_ = next.mixed_;
    sent_ = next.sent_;
    held_ = next.held_;
    pointerDown_ = pointerDown != 0;
    for (int i = 0; i < timerCount; ++i) {
        const Schedule& s = schedules[i];
        QTimer* t = timers()[static_cast<size_t>(i)];
        if (s.active) {
            t->start(s.interval, s.singleShot != 0);
            t->setDueAt(s.dueAt);
            t->setStartOrder(s.startOrder);
        } else {
            t->stop();
        }
    }
    setStartCount(startCount);
    // A game being kept as a replay is no longer the game the replay describes: it is not kept.
    if (recorder())
        qApp->endGameReplay();
    mono_.clear();
    shown_.valid = false;
    return true;
}

std::optional<std::string> saveFolder()
{
    const char* dir = nullptr;
    if (environment(RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY, &dir) && dir && *dir)
        return std::string(dir);
    return std::nullopt;
}

// The host is made by main() as it starts on its own stack, from what retro_load_game() found.
QSize wantedDevice{240, 320};
std::optional<std::string> wantedFolder;
Options wantedOptions;

std::unique_ptr<Host> makeLibretroHost(const HostOptions&, std::string& error)
{
    if (!program || current) {
        error = "the libretro host runs only inside a libretro frontend, which loads korvane_libretro.so";
        return nullptr;
    }
    auto host = std::make_unique<LibretroHost>(wantedDevice, wantedFolder, wantedOptions, fixedSeed);
    host->takeOptionsAsSettings();
    current = host.get();
    return host;
}

} // namespace

// Never the default and never given on a command line of the player's: the core names it as it
// starts the program inside a frontend.
extern const HostKind libretroHostRow{"libretro", makeLibretroHost, nullptr, false};

extern "C" {

RETRO_API unsigned retro_api_version()
{
    return RETRO_API_VERSION;
}

RETRO_API void retro_set_environment(retro_environment_t cb)
{
    environment = cb;
    bool noGame = true;
    environment(RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME, &noGame);
    declareOptions();
}

RETRO_API void retro_set_video_refresh(retro_video_refresh_t cb)
{
    videoRefresh = cb;
}

RETRO_API void retro_set_audio_sample(retro_audio_sample_t cb)
{
    audioSample = cb;
}

RETRO_API void retro_set_audio_sample_batch(retro_audio_sample_batch_t cb)
{
    audioBatch = cb;
}

RETRO_API void retro_set_input_poll(retro_input_poll_t cb)
{
    inputPoll = cb;
}

RETRO_API void retro_set_input_state(retro_input_state_t cb)
{
    inputState = cb;
}

RETRO_API void retro_init() {}

RETRO_API void retro_deinit() {}

RETRO_API void retro_get_system_info(retro_system_info* info)
{
    std::memset(info, 0, sizeof *info);
    info->library_name = coreName;
    info->library_version = KORVANE_VERSION;
    info->valid_extensions = "";
    info->need_fullpath = false;
    info->block_extract = false;
}

RETRO_API void retro_get_system_av_info(retro_system_av_info* info)
{
    std::memset(info, 0, sizeof *info);
    const int w = current ? current->outputWidth() : wantedDevice.height();
    const int h = current ? current->outputHeight() : wantedDevice.width();
    const int side = std::max(wantedDevice.width(), wantedDevice.height());
    info->geometry.base_width = static_cast<unsigned>(w);
    info->geometry.base_height = static_cast<unsigned>(h);
    info->geometry.max_width = static_cast<unsigned>(side);
    info->geometry.max_height = static_cast<unsigned>(side);
    info->geometry.aspect_ratio = float(w) / float(h);
    info->timing.fps = callsPerSecond;
    info->timing.sample_rate = Mixer::rate;
}

RETRO_API void retro_set_controller_port_device(unsigned, unsigned) {}

RETRO_API void retro_reset()
{
    if (current)
        current->restart();
}

RETRO_API void retro_run()
{
    if (current)
        current->run();
}

RETRO_API size_t retro_serialize_size()
{
    return current ? current->stateSize() : 0;
}

RETRO_API bool retro_serialize(void* data, size_t size)
{
    return current && current->saveState(static_cast<std::uint8_t*>(data), size);
}

RETRO_API bool retro_unserialize(const void* data, size_t size)
{
    return current && current->loadState(static_cast<const std::uint8_t*>(data), size);
}

RETRO_API void retro_cheat_reset() {}

RETRO_API void retro_cheat_set(unsigned, bool, const char*) {}

RETRO_API bool retro_load_game(const retro_game_info*)
{
    if (program || !programMain)
        return false;
    retro_pixel_format format = RETRO_PIXEL_FORMAT_XRGB8888;
    if (!environment(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format))
        return false;
    declareInputs();
    wantedFolder = saveFolder();
    wantedOptions = readOptions();
    program = new Program;
    program->stack = std::make_unique<char[]>(programStackBytes);
    getcontext(&program->own);
    program->own.uc_stack.ss_sp = program->stack.get();
    program->own.uc_stack.ss_size = programStackBytes;
    program->own.uc_link = &program->frontend;
    makecontext(&program->own, runProgram, 0);
    enterProgram();
    if (!current || program->ended) {
        delete program;
        program = nullptr;
        current = nullptr;
        return false;
    }
    return true;
}

RETRO_API bool retro_load_game_special(unsigned, const retro_game_info*, size_t)
{
    return false;
}

RETRO_API void retro_unload_game()
{
    if (!program)
        return;
    // The run ends as a closed window ends it, storing the settings; main() then returns.
    if (current) {
        current->leave();
        enterProgram();
    }
    delete program;
    program = nullptr;
    current = nullptr;
}

RETRO_API unsigned retro_get_region()
{
    return RETRO_REGION_NTSC;
}

RETRO_API void* retro_get_memory_data(unsigned)
{
    return nullptr;
}

RETRO_API size_t retro_get_memory_size(unsigned)
{
    return 0;
}

} // extern "C"
