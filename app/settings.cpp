#include "settings.h"

#include "bestgames.h"
#include "config.h"
#include "gamewidget.h"

namespace {

struct GameSettings : Config {
    GameSettings() : Config(settingsFile, Config::User) { setGroup(settingsGroup); }
};

} // namespace

void GameWidget::readConfig()
{
    GameSettings config;
    // Only exactly 1 is left-handed: a damaged or foreign value falls back to the right hand.
    lefthand = config.readNumEntry("Lefthand", 0) == 1;
}

void GameWidget::writeConfig()
{
    GameSettings config;
    // Saved when config goes out of scope; a store that cannot be written keeps its old file.
    config.writeEntry("Lefthand", lefthand);
}

bool readSoundSetting()
{
    GameSettings config;
    // Only exactly 0 is off: a damaged or foreign value falls back to sound on.
    return config.readNumEntry("Sound", 1) != 0;
}

void writeSoundSetting(bool on)
{
    GameSettings config;
    config.writeEntry("Sound", on);
}

std::string readInitialsSetting()
{
    GameSettings config;
    return games::decodeInitials(config.readEntry("Initials").bytes()).value_or("");
}

void writeInitialsSetting(const std::string& initials)
{
    GameSettings config;
    config.writeEntry("Initials", QString(games::encodeInitials(initials).c_str()));
}

bool readControlsShownSetting()
{
    GameSettings config;
    return config.readNumEntry("ControlsShown", 0) == 1;
}

void writeControlsShownSetting()
{
    GameSettings config;
    config.writeEntry("ControlsShown", true);
}
