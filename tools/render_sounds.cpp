// Renders every sound of the game alone into FOLDER/<number>-<name>.wav, as the mixer would play it
// with nothing else sounding (a loop twice over), for a listen and a look at its spectrogram.
#include "effects.h"
#include "mixer.h"
#include "wav.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// Indexed by the numeric value of korvane::Sound, so the order here must follow that enum. A list
// that is too short still compiles and leaves null pointers at its end.
const char* const names[korvane::soundCount] = {
    "game-start",     "shot",           "shot-refused",       "jump",           "enemy-destroyed",
    "mine-destroyed", "ship-hit",       "mothership-arrives", "mothership-hum", "mothership-destroyed",
    "bonus-guns",     "bonus-shield",   "bonus-fuel",         "bonus-bomb",     "bonus-life",
    "bomb-dropped",   "bomb-detonates", "extra-life",         "fuel-low",       "ship-destroyed",
    "game-over",
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: render_sounds FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    // With an error code passed, a failure here does not throw; a folder that could not be made
    // shows up when the first file is written.
    std::filesystem::create_directories(folder, error);
    for (int i = 0; i < korvane::soundCount; ++i) {
        const auto sound = static_cast<korvane::Sound>(i);
        // A new mixer for each sound, so nothing still playing from the last one gets into this
        // file.
        Mixer mixer;
        std::vector<Mixer::Clip> clips(1);
        clips[0].samples = korvane::renderSound(sound);
        clips[0].loop = korvane::soundRow(sound).loop;
        // Taken before the clips are moved away below. A loop of 1000 samples gives 2000, so the
        // seam can be heard.
        const size_t length = clips[0].samples.size() * (clips[0].loop ? 2 : 1);
        mixer.setClips(std::move(clips));
        mixer.play(0);
        std::vector<std::int16_t> samples(length);
        mixer.mix(samples.data(), static_cast<int>(samples.size()));
        char name[64];
        // Two digits keep the files in enum order when sorted by name: sound 3 becomes
        // 03-jump.wav.
        std::snprintf(name, sizeof name, "%02d-%s.wav", i, names[i]);
        if (!wav::write((folder / name).string(), samples)) {
            std::fprintf(stderr, "render_sounds: cannot write %s\n", (folder / name).c_str());
            return 1;
        }
    }
    return 0;
}
