#pragma once

// A game widget on the offscreen host for tests, and a scripted random source.
#include "gamewidget.h"
#include "sound.h"

#include <gtest/gtest.h>

#include <deque>
#include <initializer_list>
#include <memory>
#include <vector>

namespace testgame {

// Replaces the game's random source while it lives. Draws come from the queued values in order;
// once the queue is empty every draw gives `fallback`. The default, 1, is odd and no multiple of
// any arrival or bonus chance: a tick that runs dry makes no enemy and no bonus, and a mothership
// enters from the large-x side.
class ScriptedDraws {
public:
    explicit ScriptedDraws(std::initializer_list<int> values = {}, int fallback = 1);
    ~ScriptedDraws();
    ScriptedDraws(const ScriptedDraws&) = delete;
    ScriptedDraws& operator=(const ScriptedDraws&) = delete;

    void push(std::initializer_list<int> values);
    void setFallback(int value) { fallback_ = value; }
    // Draws made since construction (or the last reset), scripted or not.
    int drawn() const { return drawn_; }
    // Scripted values not yet drawn.
    int pending() const { return static_cast<int>(queue_.size()); }
    // Forgets the queue and the count.
    void reset();

private:
    int next();

    std::deque<int> queue_;
    int fallback_;
    int drawn_ = 0;
};

// Installs a sound sink while it lives and keeps what reaches it, so a test can state "this sound,
// at this tick".
class SoundLog {
public:
    struct Entry {
        korvane::Sound sound;
        korvane::SoundAction action;
        bool operator==(const Entry&) const = default;
    };
    SoundLog();
    ~SoundLog();
    SoundLog(const SoundLog&) = delete;
    SoundLog& operator=(const SoundLog&) = delete;

    // What reached the sink since the last take(), in order; the log starts afresh.
    std::vector<Entry> take();

private:
    std::vector<Entry> entries_;
};
SoundLog::Entry played(korvane::Sound sound);
SoundLog::Entry stopped(korvane::Sound sound);
void PrintTo(const SoundLog::Entry& entry, std::ostream* out);

// A top-level GameWidget of the given size, shown (so its timer runs on the host's virtual clock,
// which only moves when a test advances it).
std::unique_ptr<GameWidget> makeGameWidget(int width = 240, int height = 320);

// A fixture holding a 240x320 widget and a scripted random source that runs dry from the start.
// Tests drive the tick by hand with tick().
class GameTest : public testing::Test {
protected:
    GameTest() : game(makeGameWidget()) {}

    // Replaces the widget with a new one of another size.
    void remake(int width, int height) { game = makeGameWidget(width, height); }
    void tick(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            game->timerTick();
    }
    // A new game started from the intro, as the keys start one, with the draws counted from there.
    // (start() from Playing would keep stateTicks, since the state does not change.)
    void startGame()
    {
        game->switchState(GameWidget::Intro);
        game->start();
        draws.reset();
    }

    ScriptedDraws draws;
    std::unique_ptr<GameWidget> game;
};

} // namespace testgame
