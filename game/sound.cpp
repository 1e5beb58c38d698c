#include "sound.h"

namespace korvane {

namespace {
std::function<void(Sound, SoundAction)>& sink()
{
    // Each thread's own: a game played on another thread (a replay checked headless) is silent.
    static thread_local std::function<void(Sound, SoundAction)> installed;
    return installed;
}
} // namespace

Sound bonusChime(int kind)
{
    constexpr int chimes = static_cast<int>(Sound::BonusLife) - static_cast<int>(Sound::BonusGuns) + 1;
    // A kind out of range still chimes, as the first kind: a sound must never fail.
    const int offset = kind >= 0 && kind < chimes ? kind : 0;
    return static_cast<Sound>(static_cast<int>(Sound::BonusGuns) + offset);
}

void playSound(Sound sound)
{
    if (sink())
        sink()(sound, SoundAction::Play);
}

void stopSound(Sound sound)
{
    if (sink())
        sink()(sound, SoundAction::Stop);
}

std::function<void(Sound, SoundAction)> setSoundSink(std::function<void(Sound, SoundAction)> replacement)
{
    std::swap(sink(), replacement);
    return replacement;
}

} // namespace korvane
