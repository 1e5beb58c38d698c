/*
 * Installs callbacks that capture this, so the game's random draws and sounds reach the test
 * object until its destructor puts an empty callback in their place. Draws leave from the front of
 * a queue, while sounds gather in a list that take() hands over whole. The widget maker stands
 * apart from both and returns its widget already sized and shown.
 */
#include "game_fixture.h"

#include "random.h"

#include <ostream>
#include <utility>

namespace testgame {

ScriptedDraws::ScriptedDraws(std::initializer_list<int> values, int fallback)
    : queue_(values), fallback_(fallback)
{
    korvane::setRandomSource([this] { return next(); });
}

ScriptedDraws::~ScriptedDraws()
{
    korvane::setRandomSource({});
}

void ScriptedDraws::push(std::initializer_list<int> values)
{
    queue_.insert(queue_.end(), values);
}

void ScriptedDraws::reset()
{
    queue_.clear();
    drawn_ = 0;
}

int ScriptedDraws::next()
{
    // Counted before the queue is checked, so fallback draws count too: with 4 and 7 queued and a
    // fallback of 1, three draws give 4, 7, 1 and leave drawn_ at 3.
    ++drawn_;
    if (queue_.empty())
        return fallback_;
    const int value = queue_.front();
    queue_.pop_front();
    return value;
}

SoundLog::SoundLog()
{
    korvane::setSoundSink([this](korvane::Sound sound, korvane::SoundAction action) {
        entries_.push_back(Entry{sound, action});
    });
}

SoundLog::~SoundLog()
{
    korvane::setSoundSink({});
}

std::vector<SoundLog::Entry> SoundLog::take()
{
    return std::exchange(entries_, {});
}

SoundLog::Entry played(korvane::Sound sound)
{
    return {sound, korvane::SoundAction::Play};
}

SoundLog::Entry stopped(korvane::Sound sound)
{
    return {sound, korvane::SoundAction::Stop};
}

void PrintTo(const SoundLog::Entry& entry, std::ostream* out)
{
    *out << (entry.action == korvane::SoundAction::Play ? "play " : "stop ") << static_cast<int>(entry.sound);
}

std::unique_ptr<GameWidget> makeGameWidget(int width, int height)
{
    auto game = std::make_unique<GameWidget>();
    game->resize(width, height);
    game->show();
    return game;
}

} // namespace testgame
