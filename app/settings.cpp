#include "settings.h"

#include "bestgames.h"
#include "config.h"
#include "gamewidget.h"

void GameWidget::readConfig()
{
    Config config("Korvane", Config::User);
    config.setGroup("Settings");
    // Only exactly 1 is left-handed: a damaged or foreign value falls back to the right hand.
    lefthand = config.readNumEntry("Lefthand", 0) == 1;
}

void GameWidget::writeConfig()
{
    Config config("Korvane", Config::User);
    config.setGroup("Settings");
    // Saved when config goes out of scope; a store that cannot be written keeps its old file.
    config.writeEntry("Lefthand", lefthand);
}

bool readSoundSetting()
{
    Config config("Korvane", Config::User);
    config.setGroup("Settings");
    // Only exactly 0 is off: a damaged or foreign value falls back to sound on.
    return config.readNumEntry("Sound", 1) != 0;
}

void writeSoundSetting(bool on)
{
    Config config("Korvane", Config::User);
    config.setGroup("Settings");
    config.writeEntry("Sound", on);
}

std::string readInitialsSetting()
{
    Config config("Korvane", Config::User);
    config.setGroup("Settings");
    return games::decodeInitials(config.readEntry("Initials").bytes()).value_or("");
}

void writeInitialsSetting(const std::string& initials)
{
    Config config("Korvane", Config::User);
    config.setGroup("Settings");
    config.writeEntry("Initials", QString(games::encodeInitials(initials).c_str()));
}
