// The libretro core in a small frontend of the test's own: the core is loaded with dlopen, called
// with scripted pad states, and its frames and samples are compared with what the offscreen host
// grabs and writes for the same input at the same virtual time.
// KORVANE_OWN_MAIN: the core makes its own application inside the shared object.
#include "korvane_run.h"
#include "pngio.h"
#include "wav.h"

#include <libretro.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int seed = 7;
constexpr int deviceWidth = 240, deviceHeight = 320;

// Milliseconds of virtual time after `call` calls of the core.
long long msAfter(int call)
{
    return static_cast<long long>(call) * 1000 / 60;
}

struct Pad {
    unsigned buttons = 0; // bits by RETRO_DEVICE_ID_JOYPAD_*
    int stickX = 0;
    bool pointer = false;
    int pointerX = 0, pointerY = 0; // -0x7fff..0x7fff across the shown picture
};

// The frontend's side: the core's entry points and what it has handed over.
class Frontend {
public:
    explicit Frontend(fs::path saveDir, std::map<std::string, std::string> options = {})
        : options(std::move(options))
    {
        saveDir_ = std::move(saveDir);
        self = this;
        handle_ = dlopen(KORVANE_LIBRETRO_CORE, RTLD_NOW | RTLD_LOCAL);
        if (!handle_)
            ADD_FAILURE() << dlerror();
    }
    ~Frontend()
    {
        if (loaded_)
            unload();
        self = nullptr;
    }
    template <class F> F fn(const char* name) { return reinterpret_cast<F>(dlsym(handle_, name)); }

    bool load()
    {
        fn<void (*)(retro_environment_t)>("retro_set_environment")(environment);
        fn<void (*)(retro_video_refresh_t)>("retro_set_video_refresh")(video);
        fn<void (*)(retro_audio_sample_batch_t)>("retro_set_audio_sample_batch")(audio);
        fn<void (*)(retro_input_poll_t)>("retro_set_input_poll")([] {});
        fn<void (*)(retro_input_state_t)>("retro_set_input_state")(input);
        fn<void (*)()>("retro_init")();
        loaded_ = fn<bool (*)(const retro_game_info*)>("retro_load_game")(nullptr);
        return loaded_;
    }
    void unload()
    {
        fn<void (*)()>("retro_unload_game")();
        fn<void (*)()>("retro_deinit")();
        loaded_ = false;
    }
    void run(const Pad& p)
    {
        pad = p;
        fn<void (*)()>("retro_run")();
    }
    std::vector<std::uint8_t> save()
    {
        std::vector<std::uint8_t> state(fn<size_t (*)()>("retro_serialize_size")());
        EXPECT_TRUE(fn<bool (*)(void*, size_t)>("retro_serialize")(state.data(), state.size()));
        return state;
    }
    bool restore(const std::vector<std::uint8_t>& state)
    {
        return fn<bool (*)(const void*, size_t)>("retro_unserialize")(state.data(), state.size());
    }
    void setOption(const std::string& key, const std::string& value)
    {
        options[key] = value;
        optionsChanged = true;
    }

    // What the core handed over.
    std::vector<uint32_t> frame;
    unsigned width = 0, height = 0;
    std::vector<std::int16_t> stereo;
    std::map<std::string, std::string> options;
    bool optionsChanged = false;
    std::vector<std::string> optionKeys;
    int descriptors = 0;
    retro_pixel_format format = RETRO_PIXEL_FORMAT_0RGB1555;
    Pad pad;

private:
    static bool environment(unsigned cmd, void* data)
    {
        Frontend& f = *self;
        switch (cmd) {
        case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
            f.format = *static_cast<retro_pixel_format*>(data);
            return true;
        case RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY:
            *static_cast<const char**>(data) = f.saveDir_.c_str();
            return true;
        case RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION:
            *static_cast<unsigned*>(data) = 2;
            return true;
        case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2: {
            const auto* o = static_cast<const retro_core_options_v2*>(data);
            for (const retro_core_option_v2_definition* d = o->definitions; d->key; ++d) {
                f.optionKeys.push_back(d->key);
                f.options.emplace(d->key, d->default_value);
            }
            return true;
        }
        case RETRO_ENVIRONMENT_GET_VARIABLE: {
            auto* v = static_cast<retro_variable*>(data);
            auto it = f.options.find(v->key);
            v->value = it == f.options.end() ? nullptr : it->second.c_str();
            return it != f.options.end();
        }
        case RETRO_ENVIRONMENT_SET_VARIABLE: {
            const auto* v = static_cast<const retro_variable*>(data);
            if (v && v->key && v->value)
                f.options[v->key] = v->value;
            return true;
        }
        case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
            *static_cast<bool*>(data) = f.optionsChanged;
            f.optionsChanged = false;
            return true;
        case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
            for (const auto* d = static_cast<const retro_input_descriptor*>(data); d->description; ++d)
                ++f.descriptors;
            return true;
        case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME:
        case RETRO_ENVIRONMENT_SET_GEOMETRY:
            return true;
        default:
            return false;
        }
    }
    static void video(const void* data, unsigned w, unsigned h, size_t pitch)
    {
        Frontend& f = *self;
        f.width = w;
        f.height = h;
        f.frame.resize(static_cast<size_t>(w) * h);
        for (unsigned y = 0; y < h; ++y)
            std::memcpy(f.frame.data() + static_cast<size_t>(y) * w,
                        static_cast<const std::uint8_t*>(data) + y * pitch, w * sizeof(uint32_t));
    }
    static size_t audio(const std::int16_t* data, size_t frames)
    {
        self->stereo.insert(self->stereo.end(), data, data + 2 * frames);
        return frames;
    }
    static std::int16_t input(unsigned port, unsigned device, unsigned index, unsigned id)
    {
        const Pad& p = self->pad;
        if (port != 0)
            return 0;
        if (device == RETRO_DEVICE_JOYPAD)
            return (p.buttons >> id) & 1;
        if (device == RETRO_DEVICE_ANALOG && index == RETRO_DEVICE_INDEX_ANALOG_LEFT)
            return static_cast<std::int16_t>(id == RETRO_DEVICE_ID_ANALOG_X ? p.stickX : 0);
        if (device == RETRO_DEVICE_POINTER) {
            if (id == RETRO_DEVICE_ID_POINTER_PRESSED)
                return p.pointer;
            return static_cast<std::int16_t>(id == RETRO_DEVICE_ID_POINTER_X ? p.pointerX : p.pointerY);
        }
        return 0;
    }

    static Frontend* self;
    fs::path saveDir_;
    void* handle_ = nullptr;
    bool loaded_ = false;
};
Frontend* Frontend::self = nullptr;

unsigned bit(unsigned id)
{
    return 1u << id;
}

// One call's input, and the lines the offscreen script plays for it before the call's time passes:
// what the core must turn that input into.
struct Step {
    int call;
    Pad pad;
    std::string lines;
    int held = 1; // calls the pad stays so
};

// The play the frame and sound tests share: the title, Start, moves with the D-pad and the stick,
// fire and bombs, the stylus, a pause and its resume. Arrows are the turned ones: up on the pad is
// the device's right key, left its up key; B bombs with the device's left key for the right hand.
const std::vector<Step>& play()
{
    static const std::vector<Step> steps = {
        {20, {bit(RETRO_DEVICE_ID_JOYPAD_START)}, "key Enter"},
        {40, {bit(RETRO_DEVICE_ID_JOYPAD_LEFT)}, "key Up"},
        {55, {bit(RETRO_DEVICE_ID_JOYPAD_A)}, "key Space"},
        {70, {bit(RETRO_DEVICE_ID_JOYPAD_RIGHT)}, "key Down"},
        {71, {bit(RETRO_DEVICE_ID_JOYPAD_RIGHT) | bit(RETRO_DEVICE_ID_JOYPAD_A)}, "key Space"},
        {90, {bit(RETRO_DEVICE_ID_JOYPAD_B)}, "key Left"},
        {110, {0, -30000}, "key Up"},
        {130, {bit(RETRO_DEVICE_ID_JOYPAD_UP)}, "key Right"},
        {150, {bit(RETRO_DEVICE_ID_JOYPAD_DOWN)}, "key Left"},
        // The middle of the picture is the middle of the device's screen.
        {170, {0, 0, true, 0, 0}, "press 120 160", 30},
        {200, {}, "release 120 160"},
        // X pauses as P does; any button then resumes without reaching the game.
        {230, {bit(RETRO_DEVICE_ID_JOYPAD_X)}, "viewkey P"},
        {260, {bit(RETRO_DEVICE_ID_JOYPAD_A)}, "viewkey Space"},
        {280, {bit(RETRO_DEVICE_ID_JOYPAD_A)}, "key Space"},
    };
    return steps;
}

// The pad held through each call: a step's pad lasts its calls, then everything is let go.
Pad padAt(int call)
{
    for (const Step& s : play()) {
        if (call >= s.call && call < s.call + s.held)
            return s.pad;
    }
    return {};
}

// The offscreen script of the same play, grabbing what the viewer sees after each chosen call (the
// picture turned as the core shows it, an overlay and all), and the device's own frame of the first.
std::string offscreenScript(int calls, const std::vector<int>& grabs, const fs::path& dir)
{
    std::string script;
    for (int call = 1; call <= calls; ++call) {
        for (const Step& s : play()) {
            if (s.call == call)
                script += s.lines + "\n";
        }
        script += "wait " + std::to_string(msAfter(call) - msAfter(call - 1)) + "\n";
        for (int g : grabs) {
            if (g == call)
                script += "grabview " + (dir / ("call" + std::to_string(call) + ".png")).string() + "\n";
        }
        if (call == 1)
            script += "grab " + (dir / "device.png").string() + "\n";
    }
    return script;
}

// The device frame as the core shows it turned: a quarter turn counter-clockwise, the horizon at
// the top. Picture pixel (x, y) is device pixel (width - 1 - y, x).
std::vector<uint32_t> turned(const QPixmap& device)
{
    const int w = device.width(), h = device.height();
    std::vector<uint32_t> out(static_cast<size_t>(w) * h);
    for (int y = 0; y < w; ++y) {
        for (int x = 0; x < h; ++x)
            out[static_cast<size_t>(y) * h + x] = device.pixel(w - 1 - y, x) & 0xffffffu;
    }
    return out;
}

std::vector<uint32_t> rgb(const std::vector<uint32_t>& frame)
{
    std::vector<uint32_t> out(frame);
    for (uint32_t& p : out)
        p &= 0xffffffu;
    return out;
}

size_t differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    if (a.size() != b.size())
        return std::max(a.size(), b.size());
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i)
        n += a[i] != b[i];
    return n;
}

class LibretroCore : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("KORVANE_SEED", std::to_string(seed).c_str(), 1);
        // The core keeps its files in the frontend's save folder: the desktop's stays empty.
        setenv("XDG_CONFIG_HOME", (dir.path() / "desktop").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir.path() / "desktop").c_str(), 1);
        fs::create_directories(dir.path() / "saves");
        fs::create_directories(dir.path() / "desktop");
    }
    void TearDown() override { EXPECT_TRUE(fs::is_empty(dir.path() / "desktop")); }

    korvanerun::TempDir dir;
};

TEST_F(LibretroCore, FramesAndSamplesEqualTheOffscreenHostsAtTheSameVirtualTime)
{
    const int calls = 320;
    const std::vector<int> grabs = {1, 19, 20, 21, 60, 91, 111, 151, 171, 229, 245, 262, 281, 320};
    std::map<int, std::vector<uint32_t>> frames;
    std::vector<std::int16_t> stereo;
    {
        Frontend core(dir.path() / "saves");
        ASSERT_TRUE(core.load());
        EXPECT_EQ(core.format, RETRO_PIXEL_FORMAT_XRGB8888);
        EXPECT_EQ(core.descriptors, 12);
        for (int call = 1; call <= calls; ++call) {
            core.run(padAt(call));
            if (std::count(grabs.begin(), grabs.end(), call))
                frames[call] = rgb(core.frame);
        }
        ASSERT_EQ(core.width, 320u);
        ASSERT_EQ(core.height, 240u);
        stereo = core.stereo;
    }

    const fs::path out = dir.path() / "offscreen";
    fs::create_directories(out);
    korvanerun::Run run =
        korvanerun::runScript(out, offscreenScript(calls, grabs, out), {{"XDG_CONFIG_HOME", out.string()}},
                              {"-seed", std::to_string(seed), "-audio", (out / "run.wav").string()});
    ASSERT_EQ(run.status, 0) << run.errors;
    for (int call : grabs) {
        QPixmap view = korvanerun::loadFrame(out / ("call" + std::to_string(call) + ".png"));
        ASSERT_EQ(view.width(), 320) << call;
        const std::vector<uint32_t> seen(view.bits(), view.bits() + 320 * 240);
        EXPECT_EQ(differing(frames[call], rgb(seen)), 0u)
            << "call " << call << ", at " << msAfter(call) << " ms";
    }
    // The turn itself, against the device's upright frame.
    EXPECT_EQ(differing(frames[1], turned(korvanerun::loadFrame(out / "device.png"))), 0u);

    // The sound, left and right the same, is -audio's mono sample for sample.
    std::vector<std::int16_t> expected;
    ASSERT_TRUE(wav::decode(korvanerun::readFile(out / "run.wav"), expected));
    ASSERT_EQ(stereo.size(), 2 * expected.size());
    EXPECT_EQ(expected.size(), static_cast<size_t>(msAfter(calls)) * 48);
    size_t heard = 0, wrong = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        heard += expected[i] != 0;
        wrong += stereo[2 * i] != expected[i] || stereo[2 * i + 1] != expected[i];
    }
    EXPECT_GT(heard, 10000u);
    EXPECT_EQ(wrong, 0u);
}

TEST_F(LibretroCore, APausedGameShowsItsLastFrameDimmedUntilAButtonResumes)
{
    Frontend core(dir.path() / "saves");
    ASSERT_TRUE(core.load());
    for (int call = 1; call <= 229; ++call)
        core.run(padAt(call));
    const std::vector<uint32_t> before = rgb(core.frame);
    core.run(padAt(230));
    const std::vector<uint32_t> paused = rgb(core.frame);
    size_t dimmed = 0;
    for (size_t i = 0; i < before.size(); ++i)
        dimmed += paused[i] != before[i];
    EXPECT_GT(dimmed, before.size() / 10);
    for (int call = 231; call < 260; ++call) {
        core.run({});
        ASSERT_EQ(rgb(core.frame), paused) << call;
    }
    core.run(padAt(260));
    EXPECT_NE(rgb(core.frame), paused);
}

// Runs `calls` calls of the shared play from `from`, collecting each frame and all the sound.
struct Stretch {
    std::vector<std::vector<uint32_t>> frames;
    std::vector<std::int16_t> stereo;
};
Stretch runStretch(Frontend& core, int from, int calls)
{
    Stretch s;
    core.stereo.clear();
    for (int call = from; call < from + calls; ++call) {
        core.run(padAt(call));
        s.frames.push_back(rgb(core.frame));
    }
    s.stereo = core.stereo;
    return s;
}

TEST_F(LibretroCore, ARestoredStatePlaysOnToTheSameFramesAndSamples)
{
    Frontend core(dir.path() / "saves");
    ASSERT_TRUE(core.load());
    const size_t size = core.fn<size_t (*)()>("retro_serialize_size")();
    ASSERT_GT(size, 0u);
    // Taken before the first call, as a frontend's input movie begins.
    EXPECT_TRUE(core.restore(core.save()));
    // Saved in play with sounds still sounding, and while paused.
    int call = 0;
    for (int saveAt : {60, 240}) {
        SCOPED_TRACE(saveAt);
        while (call < saveAt)
            core.run(padAt(++call));
        const std::vector<std::uint8_t> state = core.save();
        EXPECT_EQ(state.size(), size);
        const Stretch first = runStretch(core, saveAt + 1, 90);
        ASSERT_TRUE(core.restore(state));
        const Stretch again = runStretch(core, saveAt + 1, 90);
        for (size_t i = 0; i < first.frames.size(); ++i)
            ASSERT_EQ(differing(first.frames[i], again.frames[i]), 0u) << "call " << saveAt + 1 + i;
        EXPECT_EQ(first.stereo, again.stereo);
        ASSERT_TRUE(core.restore(state));
    }
}

TEST_F(LibretroCore, HostileStatesAreRefusedAndLeaveTheGameAsItWas)
{
    Frontend core(dir.path() / "saves");
    ASSERT_TRUE(core.load());
    for (int call = 1; call <= 100; ++call)
        core.run(padAt(call));
    const std::vector<std::uint8_t> good = core.save();
    const Stretch control = runStretch(core, 101, 60);
    ASSERT_TRUE(core.restore(good));

    std::mt19937 random(3);
    std::vector<std::uint8_t> noise(good.size());
    for (auto& b : noise)
        b = static_cast<std::uint8_t>(random());
    std::vector<std::uint8_t> truncated(good.begin(), good.end() - 1);
    std::vector<std::uint8_t> otherBuild = good;
    otherBuild[12] ^= 1; // inside the build's identity
    std::vector<std::uint8_t> damaged = good;
    damaged[good.size() / 2] ^= 0x40;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> state;
    };
    const std::vector<Case> cases = {
        {"empty", {}},           {"truncated", truncated},
        {"random bytes", noise}, {"another build", otherBuild},
        {"damaged", damaged},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(core.restore(c.state)) << c.name;
    const Stretch after = runStretch(core, 101, 60);
    EXPECT_EQ(after.frames, control.frames);
    EXPECT_EQ(after.stereo, control.stereo);
}

// The offscreen host's title frame with the given stored settings, turned as the core shows it.
std::vector<uint32_t> offscreenTitle(const fs::path& dir, const std::string& settings, int calls, bool turn)
{
    fs::create_directories(dir);
    korvanerun::writeFile(dir / "Korvane.conf", settings);
    std::string script =
        "wait " + std::to_string(msAfter(calls)) + "\ngrab " + (dir / "title.png").string() + "\n";
    korvanerun::Run run = korvanerun::runScript(dir, script, {{"XDG_CONFIG_HOME", dir.string()}},
                                                {"-seed", std::to_string(seed)});
    EXPECT_EQ(run.status, 0) << run.errors;
    QPixmap grab = korvanerun::loadFrame(dir / "title.png");
    if (turn)
        return turned(grab);
    std::vector<uint32_t> upright(grab.bits(),
                                  grab.bits() + static_cast<size_t>(grab.width()) * grab.height());
    return rgb(upright);
}

TEST_F(LibretroCore, TheOptionsTurnTheHandAndTheSoundAndAreKept)
{
    const fs::path saves = dir.path() / "saves";
    {
        Frontend core(saves, {{"korvane_hand", "left"}, {"korvane_turn", "upright"}});
        ASSERT_TRUE(core.load());
        EXPECT_EQ(core.optionKeys,
                  (std::vector<std::string>{"korvane_turn", "korvane_hand", "korvane_sound"}));
        for (int call = 0; call < 30; ++call)
            core.run({});
        ASSERT_EQ(core.width, 240u);
        EXPECT_EQ(differing(rgb(core.frame),
                            offscreenTitle(dir.path() / "left", "[Settings]\nLefthand=1\n", 30, false)),
                  0u);
        // Turned again, and the hand changed back: a new run from the title, right-handed.
        core.setOption("korvane_turn", "turned");
        core.setOption("korvane_hand", "right");
        for (int call = 0; call < 30; ++call)
            core.run({});
        ASSERT_EQ(core.width, 320u);
        EXPECT_EQ(differing(rgb(core.frame),
                            offscreenTitle(dir.path() / "right", "[Settings]\nLefthand=0\n", 30, true)),
                  0u);
        // Sound off: a game starts in silence. Y switches it back on and tells the frontend.
        core.setOption("korvane_sound", "off");
        core.run({});
        core.stereo.clear();
        core.run({bit(RETRO_DEVICE_ID_JOYPAD_START)});
        for (int call = 0; call < 30; ++call)
            core.run({});
        EXPECT_EQ(std::count(core.stereo.begin(), core.stereo.end(), 0),
                  static_cast<long>(core.stereo.size()));
        core.run({bit(RETRO_DEVICE_ID_JOYPAD_Y)});
        EXPECT_EQ(core.options["korvane_sound"], "on");
        core.run({});
        core.stereo.clear();
        core.run({bit(RETRO_DEVICE_ID_JOYPAD_A)});
        for (int call = 0; call < 30; ++call)
            core.run({});
        EXPECT_NE(std::count(core.stereo.begin(), core.stereo.end(), 0),
                  static_cast<long>(core.stereo.size()));
        core.run({bit(RETRO_DEVICE_ID_JOYPAD_Y)});
        EXPECT_EQ(core.options["korvane_sound"], "off");
    }
    // Kept in the save folder, as the game stores them.
    const std::string stored = korvanerun::readFile(saves / "Korvane.conf");
    EXPECT_NE(stored.find("Lefthand=0"), std::string::npos) << stored;
    EXPECT_NE(stored.find("Sound=0"), std::string::npos) << stored;
}

TEST_F(LibretroCore, BBombsForTheHandTheGameIsHeldInAfterTheTitleFlipsIt)
{
    // Up on the pad is the device's right key, which flips the hand on the title screen; B then
    // bombs with the left hand's bomb key, the device's right key, and no longer with the left.
    const std::vector<Step> steps = {
        {10, {bit(RETRO_DEVICE_ID_JOYPAD_UP)}, "key Right"},
        {20, {bit(RETRO_DEVICE_ID_JOYPAD_START)}, "key Enter"},
        {40, {bit(RETRO_DEVICE_ID_JOYPAD_B)}, "key Right"},
    };
    const int calls = 60;
    std::vector<uint32_t> frame;
    {
        Frontend core(dir.path() / "saves");
        ASSERT_TRUE(core.load());
        for (int call = 1; call <= calls; ++call) {
            Pad pad;
            for (const Step& s : steps)
                pad = s.call == call ? s.pad : pad;
            core.run(pad);
        }
        frame = rgb(core.frame);
    }
    const fs::path out = dir.path() / "offscreen";
    fs::create_directories(out);
    std::string script;
    for (int call = 1; call <= calls; ++call) {
        for (const Step& s : steps)
            script += s.call == call ? s.lines + "\n" : "";
        script += "wait " + std::to_string(msAfter(call) - msAfter(call - 1)) + "\n";
    }
    script += "grabview " + (out / "view.png").string() + "\n";
    korvanerun::Run run = korvanerun::runScript(out, script, {{"XDG_CONFIG_HOME", out.string()}},
                                                {"-seed", std::to_string(seed)});
    ASSERT_EQ(run.status, 0) << run.errors;
    QPixmap view = korvanerun::loadFrame(out / "view.png");
    ASSERT_EQ(view.width(), 320);
    EXPECT_EQ(differing(frame, rgb(std::vector<uint32_t>(view.bits(), view.bits() + 320 * 240))), 0u);
}

TEST_F(LibretroCore, SelectShowsTheBestGamesAsAControllersBackDoesAndNoStateIsTakenMeanwhile)
{
    // A player's run, which keeps games and so has a table; the title it shows is every seed's.
    unsetenv("KORVANE_SEED");
    std::vector<uint32_t> frame;
    {
        Frontend core(dir.path() / "saves");
        ASSERT_TRUE(core.load());
        for (int call = 1; call <= 20; ++call)
            core.run(call == 10 ? Pad{bit(RETRO_DEVICE_ID_JOYPAD_SELECT)} : Pad{});
        frame = rgb(core.frame);
        std::vector<std::uint8_t> state(core.fn<size_t (*)()>("retro_serialize_size")());
        EXPECT_FALSE(core.fn<bool (*)(void*, size_t)>("retro_serialize")(state.data(), state.size()));
    }
    const fs::path out = dir.path() / "offscreen";
    fs::create_directories(out);
    const std::string script = "wait " + std::to_string(msAfter(9)) + "\nviewkey 4097\nwait " +
                               std::to_string(msAfter(20) - msAfter(9)) + "\ngrabview " +
                               (out / "view.png").string() + "\n";
    korvanerun::Run run = korvanerun::runScript(
        out, script, {{"XDG_CONFIG_HOME", out.string()}, {"XDG_DATA_HOME", out.string()}}, {"-keep-games"});
    ASSERT_EQ(run.status, 0) << run.errors;
    QPixmap view = korvanerun::loadFrame(out / "view.png");
    ASSERT_EQ(view.width(), 320);
    EXPECT_EQ(differing(frame, rgb(std::vector<uint32_t>(view.bits(), view.bits() + 320 * 240))), 0u);
}

TEST_F(LibretroCore, APlayersGamesAreKeptInTheSaveFolder)
{
    // A run from a seed fixed beforehand is a test's, not a player's.
    unsetenv("KORVANE_SEED");
    const fs::path saves = dir.path() / "saves";
    Frontend core(saves);
    ASSERT_TRUE(core.load());
    core.run({});
    core.run({bit(RETRO_DEVICE_ID_JOYPAD_START)});
    // Left alone the ship is soon lost, three times over; the entry for the initials then waits.
    const fs::path games = saves / "korvane" / "games";
    int call = 0;
    auto kept = [&] {
        if (!fs::exists(games))
            return false;
        for (const auto& entry : fs::directory_iterator(games)) {
            if (entry.path().extension() == ".replay" && entry.path().filename().string()[0] != '.')
                return true;
        }
        return false;
    };
    for (; call < 60 * 60 * 10 && !kept(); ++call)
        core.run({});
    EXPECT_TRUE(kept()) << "after " << call << " calls";
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
