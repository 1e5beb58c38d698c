#pragma once

// Every setting of the game lives in one group of the user's settings file named after the game; a
// replay names them the same way.
constexpr const char* settingsFile = "Korvane";
constexpr const char* settingsGroup = "Settings";

// The stored choice of sound on or off, in the same file and group as the handedness.
bool readSoundSetting();
void writeSoundSetting(bool on);

#include <string>

// The initials last entered for a best game, offered first at the next; "" when none are stored or
// the stored ones are not initials. Stored with blanks as underscores, as a replay's header has them.
std::string readInitialsSetting();
void writeInitialsSetting(const std::string& initials);

// Whether the player has closed the controls card that the first start shows; a damaged value counts
// as not, and the card shows once more.
bool readControlsShownSetting();
void writeControlsShownSetting();
