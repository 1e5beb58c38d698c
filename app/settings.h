#pragma once

// The stored choice of sound on or off, in the same file and group as the handedness.
bool readSoundSetting();
void writeSoundSetting(bool on);
