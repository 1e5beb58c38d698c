#pragma once

#include <functional>

// Every sound of the game is asked for here, at the moment the game decides the event, so a test can
// see "this effect, at this tick". With no sink installed nothing happens; nothing here draws from the
// game's random source, and nothing can fail.
namespace korvane {

enum class Sound {
    GameStart,
    Shot,
    ShotRefused,
    Jump,
    EnemyDestroyed,
    MineDestroyed,
    ShipHit,
    MothershipArrives,
    MothershipHum, // loops until stopped
    MothershipDestroyed,
    BonusGuns, // the five chimes follow the order of GameWidget::BonusKind
    BonusShield,
    BonusFuel,
    BonusBomb,
    BonusLife,
    BombDropped,
    BombDetonates,
    ExtraLife,
    FuelLow,
    ShipDestroyed,
    GameOver,
};
constexpr int soundCount = static_cast<int>(Sound::GameOver) + 1;

// The chime of a bonus kind (GameWidget::BonusKind, 0..4).
Sound bonusChime(int kind);

enum class SoundAction { Play, Stop };

void playSound(Sound sound);
// Ends every voice of a looping sound; a sound that is not playing is left alone.
void stopSound(Sound sound);

// Replaces this thread's sink until it is reset with an empty function; returns the sink it replaces.
std::function<void(Sound, SoundAction)> setSoundSink(std::function<void(Sound, SoundAction)> sink);

} // namespace korvane
