// The program's sound as the offscreen host records it with -audio: each event at its sample of the
// virtual clock and silence between, mute and its stored choice, the same file for the same seed,
// and frames that do not change with the sound.
#include "effects.h"
#include "korvane_run.h"
#include "mixer.h"
#include "wav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using korvane::Sound;
using korvanerun::readFile;
using korvanerun::runScript;
using korvanerun::TempDir;
using korvanerun::writeFile;

constexpr int perMs = Mixer::rate / 1000;

struct Recording {
    int status = -1;
    std::string errors;
    std::string bytes;
    std::vector<std::int16_t> samples;
};

Recording record(const TempDir& dir, const std::string& script, std::vector<std::string> extra = {})
{
    const auto wav = dir.path() / "run.wav";
    std::filesystem::remove(wav);
    extra.insert(extra.end(), {"-audio", wav.string()});
    const korvanerun::Run run =
        runScript(dir.path(), script, {{"XDG_CONFIG_HOME", dir.path().string()}}, extra);
    Recording r{run.status, run.errors, readFile(wav), {}};
    EXPECT_TRUE(wav::decode(r.bytes, r.samples)) << "no WAV file: " << run.errors;
    return r;
}

int loudest(const std::vector<std::int16_t>& samples)
{
    int peak = 0;
    for (std::int16_t s : samples)
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    return peak;
}

// Seed 116: the game starts at 500 ms, the ship jumps to beam 3 at 1200 ms, and from 1500 ms the fire
// key comes every 350 ms (a shot, or a click once the guns run dry). Its shots destroy an enemy in
// the tick at 5450 ms, and a fuel bonus falls into the ship in the tick at 10000 ms.
std::string playedGame()
{
    std::string script = "wait 500\nkey Space\nwait 700\nkey Up\nwait 300\n";
    for (int i = 0; i < 25; ++i)
        script += "key Right\nwait 350\n";
    return script;
}
constexpr int playedMs = 1500 + 25 * 350;

} // namespace

TEST(SoundRun, EachEventBeginsAtItsSampleAndNothingSoundsBetween)
{
    TempDir dir;
    const Recording r = record(dir, playedGame(), {"-seed", "116"});
    ASSERT_EQ(r.status, 0) << r.errors;
    ASSERT_EQ(r.samples.size(), static_cast<size_t>(playedMs * perMs));

    struct Onset {
        int ms;
        Sound sound; // for a fire key, the shot: a click is shorter
    };
    std::vector<Onset> onsets = {{500, Sound::GameStart}, {1200, Sound::Jump}};
    for (int key = 0; key < 25; ++key)
        onsets.push_back({1500 + 350 * key, Sound::Shot});
    onsets.push_back({5450, Sound::EnemyDestroyed});
    onsets.push_back({10000, Sound::BonusFuel});

    std::vector<bool> sounding(r.samples.size(), false);
    for (const Onset& o : onsets) {
        const size_t from = static_cast<size_t>(o.ms) * perMs;
        const size_t to = std::min(r.samples.size(), from + korvane::soundRow(o.sound).ms * perMs);
        std::fill(sounding.begin() + static_cast<long>(from), sounding.begin() + static_cast<long>(to), true);
    }
    size_t stray = 0;
    for (size_t i = 0; i < r.samples.size(); ++i) {
        if (!sounding[i] && r.samples[i] != 0 && stray++ == 0)
            ADD_FAILURE() << "sound at sample " << i << " (" << i / perMs << " ms), where nothing plays";
    }
    EXPECT_EQ(stray, 0u);

    // Each begins on its sample: silence up to it wherever no earlier sound still rings, and sound
    // within its first millisecond.
    for (const Onset& o : onsets) {
        SCOPED_TRACE(testing::Message() << "onset at " << o.ms << " ms");
        const size_t at = static_cast<size_t>(o.ms) * perMs;
        const auto first = std::find_if(r.samples.begin() + static_cast<long>(at),
                                        r.samples.begin() + static_cast<long>(at + perMs),
                                        [](std::int16_t s) { return s != 0; });
        EXPECT_NE(first, r.samples.begin() + static_cast<long>(at + perMs));
        if (!sounding[at - 1]) {
            EXPECT_TRUE(std::all_of(r.samples.begin() + static_cast<long>(at - 2 * perMs),
                                    r.samples.begin() + static_cast<long>(at),
                                    [](std::int16_t s) { return s == 0; }));
        }
    }
}

TEST(SoundRun, TheSameScriptAndSeedGiveTheSameFileAndTheFramesDoNotChange)
{
    TempDir dir;
    const std::string script = playedGame() + "grab a.png\nwait 2000\ngrab b.png\n";
    const Recording first = record(dir, script, {"-seed", "116"});
    const std::string frameA = readFile(dir.path() / "a.png"), frameB = readFile(dir.path() / "b.png");
    const Recording second = record(dir, script, {"-seed", "116"});
    ASSERT_FALSE(first.bytes.empty());
    EXPECT_EQ(first.bytes, second.bytes);
    EXPECT_GT(loudest(first.samples), 1000);

    // The same run without sound, and muted: the same frames, byte for byte.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"-seed", "116"}, std::vector<std::string>{"-seed", "116", "-mute"}}) {
        const korvanerun::Run run =
            runScript(dir.path(), script, {{"XDG_CONFIG_HOME", dir.path().string()}}, options);
        ASSERT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(readFile(dir.path() / "a.png"), frameA);
        EXPECT_EQ(readFile(dir.path() / "b.png"), frameB);
    }
}

TEST(SoundRun, MuteSilencesTheRunAndIsKeptForTheNextWhileMinusMuteIsNot)
{
    TempDir dir;
    const auto settings = dir.path() / "Korvane.conf";
    writeFile(settings, "# mine\n[Settings]\nLefthand=1\n[Other]\nSound=7\n");
    const std::string game = "wait 500\nkey Space\nwait 1000\n";

    // M before anything sounds: the whole run is silent, and the choice is stored.
    Recording r = record(dir, "key M\n" + game);
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(loudest(r.samples), 0);
    EXPECT_EQ(readFile(settings), "# mine\n[Settings]\nLefthand=1\nSound=0\n[Other]\nSound=7\n");

    // The next run starts silent; lower-case m turns the sound on again, mid-run.
    r = record(dir, game);
    EXPECT_EQ(loudest(r.samples), 0);
    r = record(dir, "wait 200\nkey m\n" + game);
    EXPECT_GT(loudest(r.samples), 1000);
    EXPECT_EQ(readFile(settings), "# mine\n[Settings]\nLefthand=1\nSound=1\n[Other]\nSound=7\n");

    // -mute silences one run and leaves the choice alone.
    r = record(dir, game, {"-mute"});
    EXPECT_EQ(loudest(r.samples), 0);
    EXPECT_NE(readFile(settings).find("Sound=1\n"), std::string::npos);
    r = record(dir, game);
    EXPECT_GT(loudest(r.samples), 1000);

    // A damaged value means sound on.
    writeFile(settings, "[Settings]\nSound=off\n");
    r = record(dir, game);
    EXPECT_GT(loudest(r.samples), 1000);
}

TEST(SoundRun, HidingSilencesTheGameAndAFileThatCannotBeWrittenIsAnError)
{
    TempDir dir;
    // Hidden 10 ms after the start: after a fade of 4 ms the rest of the start phrase is never heard.
    Recording r = record(dir, "wait 500\nkey Space\nwait 10\nhide\nwait 1000\nshow\nwait 100\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    ASSERT_EQ(r.samples.size(), static_cast<size_t>(1610 * perMs));
    EXPECT_GT(loudest({r.samples.begin() + 500 * perMs, r.samples.begin() + 510 * perMs}), 0);
    EXPECT_EQ(loudest({r.samples.begin() + 514 * perMs, r.samples.end()}), 0);

    const korvanerun::Run run =
        runScript(dir.path(), "wait 100\n", {{"XDG_CONFIG_HOME", dir.path().string()}},
                  {"-audio", (dir.path() / "no" / "such" / "run.wav").string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find("korvane: -audio: cannot write '"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("No such file or directory"), std::string::npos) << run.errors;
}

// What -audio names, or finds beside it, is never written into: a FIFO is refused at once (it would
// block), a link planted where an older writer put its temporary leads nowhere, and a link at the
// name itself is refused.
TEST(SoundRun, AudioRefusesWhatIsNotARegularFileAndFollowsNoPlantedLink)
{
    TempDir dir;
    const auto victim = dir.path() / "victim";
    writeFile(victim, "mine");
    ASSERT_EQ(mkfifo((dir.path() / "fifo.wav").c_str(), 0644), 0);
    std::filesystem::create_symlink(victim, dir.path() / "planted.wav.part");
    std::filesystem::create_symlink(victim, dir.path() / "link.wav");
    const struct {
        const char* name;
        int status;
        const char* error;
    } cases[] = {
        {"fifo.wav", 1, "it is not a regular file"},
        {"link.wav", 1, "it is a symbolic link"},
        {"planted.wav", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const korvanerun::Run run =
            runScript(dir.path(), "wait 100\n", {{"XDG_CONFIG_HOME", dir.path().string()}},
                      {"-audio", (dir.path() / c.name).string()});
        EXPECT_EQ(run.status, c.status) << run.errors;
        EXPECT_NE(run.errors.find(c.error), std::string::npos) << run.errors;
        EXPECT_EQ(readFile(victim), "mine");
    }
    EXPECT_TRUE(std::filesystem::is_fifo(dir.path() / "fifo.wav"));
    std::vector<std::int16_t> samples;
    EXPECT_TRUE(wav::decode(readFile(dir.path() / "planted.wav"), samples));
}
