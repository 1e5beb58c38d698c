#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// Plays clips on a fixed set of voices into 16-bit mono. Two threads use it: the game's, which calls
// everything but mix(), and the audio thread, which calls mix(). The game thread's calls go through
// a lock-free queue and take effect at the start of the next mix(); mix() never allocates, locks or
// waits. A host that pulls fixed blocks calls mix() with its block's size; nothing depends on how
// the samples are split between calls.
class Mixer {
public:
    // Samples a second. The sounds are rendered at it, the WAV files and every host play at it.
    static constexpr int rate = 48000;

    struct Clip {
        std::vector<float> samples; // -1..1
        bool loop = false;
    };
    struct Options {
        int voices = 16;
        // Copies of one clip that may start in one tick of the game. The second and later begin a
        // little later and a little off pitch, so that a burst of explosions is heard as a few, not
        // as one blast several times as loud.
        int copiesPerTick = 3;
        float gain = 0.9f;
    };

    Mixer();
    explicit Mixer(const Options& options);
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // The game thread's side. Clips are numbered in the order given; a number out of range is ignored.
    void setClips(std::vector<Clip> clips);
    bool hasClips() const { return !banks_.empty(); }
    void play(int clip);
    // Fades out every voice playing `clip`.
    void stop(int clip);
    // A new tick of the game begins: copies of a clip are counted afresh. Until the first call
    // everything played counts as one tick.
    void nextTick() { ++tick_; }
    // Muted: silence, while the voices play on unheard.
    void setMuted(bool muted) { muted_.store(muted, std::memory_order_relaxed); }
    bool muted() const { return muted_.load(std::memory_order_relaxed); }
    // Paused (the game hidden): silence, one-shot voices ended, loops held where they are.
    void setPaused(bool paused) { paused_.store(paused, std::memory_order_relaxed); }

    // A save state's share, taken and given back on the game thread while no mix() runs: every voice,
    // every command not yet taken and the levels the mix follows, as bytes of a size fixed by the
    // options (a member added to the mix's state belongs here too). restoreState() takes
    // what saveState() gave under the same clips and options; it refuses anything else (false) and
    // then changes nothing.
    std::vector<std::uint8_t> saveState() const;
    bool restoreState(const std::vector<std::uint8_t>& state);

    // The audio thread's side: the next `frames` samples.
    void mix(std::int16_t* out, int frames);
    // Voices sounding after the last mix(), those fading out included.
    int activeVoices() const { return active_.load(std::memory_order_relaxed); }
    // Commands given that no mix() has taken yet.
    bool pending() const
    {
        return head_.load(std::memory_order_acquire) != tail_.load(std::memory_order_acquire);
    }

private:
    enum class Op : std::uint8_t { Play, Stop };
    struct Command {
        Op op;
        int clip;
        int delay;          // samples of silence before it sounds
        std::uint32_t step; // samples of the clip for each sample out, in 1/65536
    };
    // The clips, and each one's mean square in every millisecond: what the limiter reads ahead.
    struct Bank {
        std::vector<Clip> clips;
        std::vector<std::vector<float>> levels;
    };
    struct Voice {
        const std::vector<float>* samples = nullptr; // null: free
        const std::vector<float>* levels = nullptr;
        bool loop = false;
        int id = -1;
        int delay = 0;
        std::size_t position = 0;
        std::uint32_t fraction = 0, step = 0; // in 1/65536 of a sample
        unsigned long long serial = 0;        // start order, for taking the oldest
        float fade = 1;                       // 0..1, rising after a loop starts, falling as it leaves
        float fadeStep = 0;
        bool leaving() const { return fadeStep < 0; }
    };
    // Each clip's own source of the copies' offsets and pitches, on the game thread.
    struct Copies {
        unsigned tick = 0;
        int count = 0;
        std::uint32_t random = 0;
    };
    static constexpr int queueSize = 1024; // a power of two
    static constexpr int chunk = 256;

    void push(const Command& c);
    void apply(const Command& c);
    void start(const Command& c);
    void mixVoice(Voice& v, float* sum, int n);
    float powerAhead(int offset) const;

    // Game thread to audio thread.
    Command queue_[queueSize];
    std::atomic<unsigned> head_{0}; // written by the game thread
    std::atomic<unsigned> tail_{0}; // written by the audio thread
    std::atomic<const Bank*> bank_{nullptr};
    std::vector<std::unique_ptr<Bank>> banks_; // every bank stays until the mixer goes
    std::atomic<bool> muted_{false};
    std::atomic<bool> paused_{false};
    std::atomic<int> active_{0};

    // The game thread's own.
    std::vector<Copies> copies_;
    unsigned tick_ = 1;
    const int copiesPerTick_;

    // The audio thread's own.
    std::vector<Voice> voices_; // twice the voices asked for: room for those fading out
    const int sounding_;        // voices that may sound at once, not counting those leaving
    const float gain_;
    unsigned long long serial_ = 0;
    float level_ = 1;     // follows mute and pause without a step
    float envelope_ = 0;  // the limiter's: the recent peak of the mix
    float levelGain_ = 1; // and the gain that holds the level
    float sum_[chunk];
    float ahead_[chunk / 32 + 1]; // the mix's mean square coming, for each 32 samples of a chunk
};
