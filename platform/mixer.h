#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// Plays clips on a fixed set of voices into 16-bit mono at 48 kHz. Two threads use it: the game's,
// which calls everything but mix(), and the audio thread, which calls mix(). The game thread's calls
// go through a lock-free queue and take effect at the start of the next mix(); mix() never allocates,
// locks or waits.
class Mixer {
public:
    static constexpr int rate = 48000;

    struct Clip {
        std::vector<float> samples; // -1..1
        bool loop = false;
    };
    struct Options {
        int voices = 16;
        // Copies of one clip that may start in one mix(): a burst of explosions in one tick is heard as
        // a few, not as a blast.
        int startsPerMix = 3;
        float gain = 0.8f;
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
    // Muted: silence, while the voices play on unheard.
    void setMuted(bool muted) { muted_.store(muted, std::memory_order_relaxed); }
    bool muted() const { return muted_.load(std::memory_order_relaxed); }
    // Paused (the game hidden): silence, one-shot voices ended, loops held where they are.
    void setPaused(bool paused) { paused_.store(paused, std::memory_order_relaxed); }
    void setGain(float gain) { gain_.store(gain, std::memory_order_relaxed); }
    // Commands lost because the queue was full (the audio thread stopped taking them).
    int dropped() const { return dropped_.load(std::memory_order_relaxed); }

    // The audio thread's side: the next `frames` samples.
    void mix(std::int16_t* out, int frames);
    // Voices sounding after the last mix().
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
    };
    struct Bank {
        std::vector<Clip> clips;
        mutable std::vector<int> starts; // per clip, in the current mix(); the audio thread's
    };
    struct Voice {
        const Clip* clip = nullptr;
        size_t position = 0;
        int id = -1;
        unsigned long long serial = 0; // start order, for taking the oldest
        float fade = 1;                // 0..1, rising after a loop starts, falling after a stop
        float fadeStep = 0;
    };
    static constexpr int queueSize = 1024; // a power of two
    static constexpr int chunk = 256;

    void push(Op op, int clip);
    void apply(const Bank* bank, const Command& c);
    void start(const Bank* bank, int clip);

    // Game thread to audio thread.
    Command queue_[queueSize];
    std::atomic<unsigned> head_{0}; // written by the game thread
    std::atomic<unsigned> tail_{0}; // written by the audio thread
    std::atomic<const Bank*> bank_{nullptr};
    std::vector<std::unique_ptr<Bank>> banks_; // every bank stays until the mixer goes
    std::atomic<bool> muted_{false};
    std::atomic<bool> paused_{false};
    std::atomic<float> gain_;
    std::atomic<int> dropped_{0};
    std::atomic<int> active_{0};

    // The audio thread's own.
    std::vector<Voice> voices_;
    unsigned long long serial_ = 0;
    const int startsPerMix_;
    float sum_[chunk];
};
