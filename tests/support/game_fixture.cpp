#include "game_fixture.h"

#include "random.h"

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
    ++drawn_;
    if (queue_.empty())
        return fallback_;
    const int value = queue_.front();
    queue_.pop_front();
    return value;
}

std::unique_ptr<GameWidget> makeGameWidget(int width, int height)
{
    auto game = std::make_unique<GameWidget>();
    game->resize(width, height);
    game->show();
    return game;
}

} // namespace testgame
