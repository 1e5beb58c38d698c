#include "mixer.h"

#include <algorithm>
#include <cmath>

namespace {

// A loop rises over 10 ms and a stopped voice falls over 5 ms, so neither starts or ends on a step.
constexpr float loopRise = 1.0f / 480;
constexpr float stopFall = 1.0f / 240;
// Below the knee the mix passes unchanged; above it the curve bends toward full scale without
// reaching it, with no corner at the knee.
constexpr float knee = 0.6f;
constexpr int loudest = 32766;

float limit(float x)
{
    const float size = std::fabs(x);
    if (size <= knee)
        return x;
    const float over = (size - knee) / (1.0f - knee);
    const float bent = knee + (1.0f - knee) * over / (1.0f + over);
    return x < 0 ? -bent : bent;
}

} // namespace

Mixer::Mixer() : Mixer(Options{}) {}

Mixer::Mixer(const Options& options)
    : gain_(options.gain), voices_(static_cast<size_t>(std::max(options.voices, 1))),
      startsPerMix_(std::max(options.startsPerMix, 1))
{}

Mixer::~Mixer() = default;

void Mixer::setClips(std::vector<Clip> clips)
{
    auto bank = std::make_unique<Bank>();
    bank->starts.assign(clips.size(), 0);
    bank->clips = std::move(clips);
    bank_.store(bank.get(), std::memory_order_release);
    banks_.push_back(std::move(bank));
}

void Mixer::play(int clip)
{
    push(Op::Play, clip);
}

void Mixer::stop(int clip)
{
    push(Op::Stop, clip);
}

void Mixer::push(Op op, int clip)
{
    const unsigned head = head_.load(std::memory_order_relaxed);
    if (head - tail_.load(std::memory_order_acquire) >= queueSize) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    queue_[head % queueSize] = Command{op, clip};
    head_.store(head + 1, std::memory_order_release);
}

void Mixer::apply(const Bank* bank, const Command& c)
{
    if (c.op == Op::Stop) {
        for (Voice& v : voices_) {
            if (v.clip && v.id == c.clip && v.fadeStep >= 0)
                v.fadeStep = -stopFall;
        }
        return;
    }
    if (bank && c.clip >= 0 && c.clip < static_cast<int>(bank->clips.size()))
        start(bank, c.clip);
}

void Mixer::start(const Bank* bank, int id)
{
    const Clip& clip = bank->clips[static_cast<size_t>(id)];
    int& starts = bank->starts[static_cast<size_t>(id)];
    if (clip.samples.empty() || starts >= startsPerMix_)
        return;
    // While paused only loops start, to be heard once the game shows again.
    if (paused_.load(std::memory_order_relaxed) && !clip.loop)
        return;
    ++starts;

    // A free voice, else the oldest one-shot, else the oldest loop.
    Voice* chosen = nullptr;
    for (Voice& v : voices_) {
        if (!v.clip) {
            chosen = &v;
            break;
        }
        auto older = [](const Voice& a, const Voice* b) {
            if (!b)
                return true;
            if (a.clip->loop != b->clip->loop)
                return !a.clip->loop;
            return a.serial < b->serial;
        };
        if (older(v, chosen))
            chosen = &v;
    }
    *chosen = Voice{&clip, 0, id, ++serial_, clip.loop ? 0.0f : 1.0f, clip.loop ? loopRise : 0.0f};
}

void Mixer::mix(std::int16_t* out, int frames)
{
    const Bank* bank = bank_.load(std::memory_order_acquire);
    if (bank)
        std::fill(bank->starts.begin(), bank->starts.end(), 0);
    unsigned tail = tail_.load(std::memory_order_relaxed);
    const unsigned head = head_.load(std::memory_order_acquire);
    for (; tail != head; ++tail)
        apply(bank, queue_[tail % queueSize]);
    tail_.store(tail, std::memory_order_release);

    int active = 0;
    if (paused_.load(std::memory_order_relaxed)) {
        for (Voice& v : voices_) {
            if (v.clip && !v.clip->loop)
                v.clip = nullptr;
            active += v.clip ? 1 : 0;
        }
        std::fill(out, out + std::max(frames, 0), std::int16_t{0});
        active_.store(active, std::memory_order_relaxed);
        return;
    }

    const bool muted = muted_.load(std::memory_order_relaxed);
    const float gain = gain_.load(std::memory_order_relaxed);
    for (int done = 0; done < frames;) {
        const int n = std::min(chunk, frames - done);
        std::fill(sum_, sum_ + n, 0.0f);
        for (Voice& v : voices_) {
            if (!v.clip)
                continue;
            const float* samples = v.clip->samples.data();
            const size_t length = v.clip->samples.size();
            for (int i = 0; i < n; ++i) {
                if (v.fadeStep != 0) {
                    v.fade += v.fadeStep;
                    if (v.fade >= 1) {
                        v.fade = 1;
                        v.fadeStep = 0;
                    } else if (v.fade <= 0) {
                        v.clip = nullptr;
                        break;
                    }
                }
                sum_[i] += samples[v.position] * v.fade;
                if (++v.position == length) {
                    v.position = 0;
                    if (!v.clip->loop) {
                        v.clip = nullptr;
                        break;
                    }
                }
            }
        }
        for (int i = 0; i < n; ++i) {
            const float level = muted ? 0.0f : limit(sum_[i] * gain);
            const int sample = static_cast<int>(level * 32767.0f);
            out[done + i] = static_cast<std::int16_t>(std::clamp(sample, -loudest, loudest));
        }
        done += n;
    }
    for (const Voice& v : voices_)
        active += v.clip ? 1 : 0;
    active_.store(active, std::memory_order_relaxed);
}
