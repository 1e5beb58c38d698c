// The mixer's share of a save state: taken and given back, it mixes on to the same samples, and a
// state it could not have saved is refused. KORVANE_OWN_MAIN: it needs no application.
#include "mixer.h"
#include "support/mixer_clips.h"

#include <gtest/gtest.h>

namespace {

using mixerclips::constant;
using mixerclips::mixed;
using mixerclips::plateau;

} // namespace

namespace {

// A mix with something of everything in it: loud copies within a tick for the limiter, a loop rising,
// a voice stopped and fading, a copy still waiting for its late start, a command not yet taken.
void busy(Mixer& mixer)
{
    mixer.setClips({plateau(0.9f, 24000), constant(0.4f, 4800, true), plateau(0.7f, 9600)});
    for (int i = 0; i < 3; ++i)
        mixer.play(0);
    mixer.play(1);
    mixer.play(2);
    mixed(mixer, 700);
    mixer.stop(2);
    mixer.nextTick();
    mixer.play(0);
    mixer.play(0);
    mixed(mixer, 10);
    mixer.setMuted(true);
    mixer.play(2);
}

} // namespace

TEST(Mixer, ARestoredStateMixesOnToTheSameSamples)
{
    Mixer mixer;
    busy(mixer);
    const std::vector<std::uint8_t> state = mixer.saveState();
    const std::vector<std::int16_t> first = mixed(mixer, 12000);
    ASSERT_TRUE(mixer.restoreState(state));
    EXPECT_EQ(mixed(mixer, 12000), first);

    // Into another mixer of the same clips and options too.
    Mixer other;
    other.setClips({plateau(0.9f, 24000), constant(0.4f, 4800, true), plateau(0.7f, 9600)});
    ASSERT_TRUE(other.restoreState(state));
    EXPECT_EQ(mixed(other, 12000), first);
}

TEST(Mixer, AStateItCouldNotHaveSavedIsRefusedAndChangesNothing)
{
    Mixer mixer;
    busy(mixer);
    const std::vector<std::uint8_t> state = mixer.saveState();
    std::vector<std::uint8_t> shorter(state.begin(), state.end() - 4), noise(state.size());
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
    Mixer fewerClips;
    fewerClips.setClips({plateau(0.9f, 24000)});
    EXPECT_FALSE(fewerClips.restoreState(state));
    for (const auto* bad : {&shorter, &noise})
        EXPECT_FALSE(mixer.restoreState(*bad));
    const std::vector<std::int16_t> after = mixed(mixer, 4800);
    ASSERT_TRUE(mixer.restoreState(state));
    EXPECT_EQ(mixed(mixer, 4800), after);
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
