#include "mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float perMs = Mixer::rate / 1000.0f;
// A loop rises over 10 ms; a voice leaving falls over 5 ms when stopped and 4 ms when another takes
// its place; mute and pause come and go over 4 ms. None of them starts or ends on a step.
constexpr float loopRise = 1.0f / (10 * perMs);
constexpr float stopFall = 1.0f / (5 * perMs);
constexpr float stealFall = 1.0f / (4 * perMs);
constexpr float levelStep = 1.0f / (4 * perMs);

// The copies after the first of a tick: the second 15-22 ms late, the third 22-30 ms, and so on in
// steps of 7.5 ms; each 1.5-3.5 % off pitch, alternately up and down, so that no two add in phase.
constexpr float copyDelayMs = 15, copyDelaySpreadMs = 7.5f;
constexpr float copyDetune = 0.015f, copyDetuneSpread = 0.02f;
constexpr std::uint32_t unitStep = 1u << 16;

// The limiter holds the mix in two ways. Its level stays under that of the loudest sound alone, so
// that a pile of blasts is heard as big as the biggest, not louder. The clips are known ahead, so the
// level is read from them rather than from what has sounded: each clip's mean square over the 100 ms
// to come, from every millisecond, summed over the voices as unrelated sounds add. The gain is down
// as a pile of blasts begins, rather than falling through its first milliseconds, which would
// distort it, and a window that long moves it slowly. Its peaks stay near `ceiling`: that envelope
// rises toward a louder peak within about 1 ms. Both let go over about 150 ms, slowly enough to be
// heard as a level, not a distortion. What the peaks' attack lets through is bent by the backstop,
// which passes everything below its knee unchanged and bends what is above toward full scale without
// reaching it.
constexpr float ceiling = 0.85f;
constexpr float levelCeiling = 0.175f;
constexpr int levelBlock = static_cast<int>(perMs), levelWindow = 100; // in blocks of 1 ms
constexpr float inaudibleStep = 0.002f;
const float attack = 1.0f - std::exp(-1.0f / (1 * perMs));
const float release = 1.0f - std::exp(-1.0f / (150 * perMs));
constexpr float knee = 0.92f;
constexpr int loudest = 32766;

float backstop(float x)
{
    const float size = std::fabs(x);
    if (size <= knee)
        return x;
    const float over = (size - knee) / (1.0f - knee);
    const float bent = knee + (1.0f - knee) * over / (1.0f + over);
    return x < 0 ? -bent : bent;
}

std::uint32_t nextRandom(std::uint32_t& state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// 0..1 from the top bits.
float unit(std::uint32_t r)
{
    return static_cast<float>(r >> 8) * (1.0f / 16777216.0f);
}

} // namespace

Mixer::Mixer() : Mixer(Options{}) {}

Mixer::Mixer(const Options& options)
    : copiesPerTick_(std::max(options.copiesPerTick, 1)),
      voices_(2 * static_cast<size_t>(std::max(options.voices, 1))), sounding_(std::max(options.voices, 1)),
      gain_(options.gain)
{}

Mixer::~Mixer() = default;

void Mixer::setClips(std::vector<Clip> clips)
{
    copies_.assign(clips.size(), Copies{});
    for (size_t i = 0; i < copies_.size(); ++i)
        copies_[i].random = 0x9e3779b9u ^ (static_cast<std::uint32_t>(i + 1) * 2654435761u);
    auto bank = std::make_unique<Bank>();
    for (const Clip& clip : clips) {
        // Running sums of the squares, a loop's twice over so that its end looks into its start.
        const size_t length = clip.samples.size(), reach = levelWindow * levelBlock;
        std::vector<double> sums(length + 1);
        for (size_t i = 0; i < length; ++i)
            sums[i + 1] = sums[i] + static_cast<double>(clip.samples[i]) * clip.samples[i];
        auto squares = [&](size_t from, size_t to) {
            double sum = 0;
            for (; from < to; from = std::min(to, from - from % length + length)) {
                if (!clip.loop && from >= length)
                    break;
                const size_t at = from % length, end = std::min(at + (to - from), length);
                sum += sums[end] - sums[at];
            }
            return sum;
        };
        std::vector<float>& levels = bank->levels.emplace_back((length + levelBlock - 1) / levelBlock);
        for (size_t b = 0; b < levels.size(); ++b)
            levels[b] = static_cast<float>(squares(b * levelBlock, b * levelBlock + reach) / reach);
    }
    bank->clips = std::move(clips);
    bank_.store(bank.get(), std::memory_order_release);
    banks_.push_back(std::move(bank));
}

void Mixer::play(int clip)
{
    if (clip < 0 || clip >= static_cast<int>(copies_.size()))
        return;
    Copies& copies = copies_[static_cast<size_t>(clip)];
    if (copies.tick != tick_) {
        copies.tick = tick_;
        copies.count = 0;
    }
    if (copies.count >= copiesPerTick_)
        return;
    const int copy = copies.count++;
    Command c{Op::Play, clip, 0, unitStep};
    if (copy > 0) {
        const float late = copyDelayMs + copyDelaySpreadMs *
                                             (static_cast<float>(copy - 1) + unit(nextRandom(copies.random)));
        const float off = copyDetune + copyDetuneSpread * unit(nextRandom(copies.random));
        c.delay = static_cast<int>(late * perMs);
        c.step =
            static_cast<std::uint32_t>(static_cast<float>(unitStep) * (copy % 2 ? 1.0f + off : 1.0f - off));
    }
    push(c);
}

void Mixer::stop(int clip)
{
    push(Command{Op::Stop, clip, 0, unitStep});
}

void Mixer::push(const Command& c)
{
    const unsigned head = head_.load(std::memory_order_relaxed);
    // Full: the audio thread has stopped taking commands, and the sound is lost rather than waited for.
    if (head - tail_.load(std::memory_order_acquire) >= queueSize)
        return;
    queue_[head % queueSize] = c;
    head_.store(head + 1, std::memory_order_release);
}

void Mixer::apply(const Command& c)
{
    if (c.op == Op::Stop) {
        for (Voice& v : voices_) {
            if (v.samples && v.id == c.clip && !v.leaving()) {
                // Not yet begun: nothing to fade.
                if (v.delay > 0)
                    v.samples = nullptr;
                else
                    v.fadeStep = -stopFall;
            }
        }
        return;
    }
    start(c);
}

void Mixer::start(const Command& c)
{
    const Bank* bank = bank_.load(std::memory_order_acquire);
    if (!bank || c.clip < 0 || c.clip >= static_cast<int>(bank->clips.size()))
        return;
    const Clip& clip = bank->clips[static_cast<size_t>(c.clip)];
    if (clip.samples.empty())
        return;
    // While paused only loops start, to be heard once the game shows again.
    if (paused_.load(std::memory_order_relaxed) && !clip.loop)
        return;

    // With every voice sounding, the oldest one-shot gives way, else the oldest loop; it fades out
    // on a voice of its own while the new sound begins.
    int sounding = 0;
    Voice* victim = nullptr;
    for (Voice& v : voices_) {
        if (!v.samples || v.leaving())
            continue;
        ++sounding;
        if (!victim || (v.loop != victim->loop ? !v.loop : v.serial < victim->serial))
            victim = &v;
    }
    if (sounding >= sounding_ && victim) {
        if (victim->delay > 0)
            victim->samples = nullptr;
        else
            victim->fadeStep = -stealFall;
    }
    // A free voice, else the quietest of those leaving: cut at its lowest.
    Voice* chosen = nullptr;
    for (Voice& v : voices_) {
        if (!v.samples) {
            chosen = &v;
            break;
        }
        if (v.leaving() && (!chosen || v.fade < chosen->fade))
            chosen = &v;
    }
    if (!chosen)
        return;
    Voice v;
    v.samples = &clip.samples;
    v.levels = &bank->levels[static_cast<size_t>(c.clip)];
    v.loop = clip.loop;
    v.id = c.clip;
    v.delay = c.delay;
    v.step = c.step;
    v.serial = ++serial_;
    v.fade = clip.loop ? 0.0f : 1.0f;
    v.fadeStep = clip.loop ? loopRise : 0.0f;
    *chosen = v;
}

void Mixer::mixVoice(Voice& v, float* sum, int n)
{
    int i = 0;
    if (v.delay > 0) {
        i = std::min(v.delay, n);
        v.delay -= i;
    }
    const float* samples = v.samples->data();
    const size_t length = v.samples->size();
    for (; i < n; ++i) {
        if (v.fadeStep != 0) {
            v.fade += v.fadeStep;
            if (v.fade >= 1) {
                v.fade = 1;
                v.fadeStep = 0;
            } else if (v.fade <= 0) {
                v.samples = nullptr;
                return;
            }
        }
        if (v.step == unitStep) {
            sum[i] += samples[v.position] * v.fade;
            ++v.position;
        } else {
            // Off pitch: between two samples, the next of a loop's last being its first.
            const size_t next = v.position + 1 < length ? v.position + 1 : 0;
            const float after = next || v.loop ? samples[next] : 0.0f;
            const float t = static_cast<float>(v.fraction) * (1.0f / unitStep);
            sum[i] += (samples[v.position] + (after - samples[v.position]) * t) * v.fade;
            v.fraction += v.step;
            v.position += v.fraction >> 16;
            v.fraction &= unitStep - 1;
        }
        if (v.position >= length) {
            v.position -= length;
            if (!v.loop) {
                v.samples = nullptr;
                return;
            }
        }
    }
}

// The mean square that the voices will sum to over the 100 ms from `offset` samples on.
float Mixer::powerAhead(int offset) const
{
    float power = 0;
    for (const Voice& v : voices_) {
        if (!v.samples)
            continue;
        const int into = offset - v.delay;
        if (into + levelWindow * levelBlock <= 0)
            continue;
        const std::vector<float>& levels = *v.levels;
        size_t block = (v.position + static_cast<size_t>(std::max(into, 0))) / levelBlock;
        if (block >= levels.size()) {
            if (!v.loop)
                continue;
            block %= levels.size();
        }
        power += levels[block] * v.fade * v.fade;
    }
    return power;
}

void Mixer::mix(std::int16_t* out, int frames)
{
    unsigned tail = tail_.load(std::memory_order_relaxed);
    const unsigned head = head_.load(std::memory_order_acquire);
    for (; tail != head; ++tail)
        apply(queue_[tail % queueSize]);
    tail_.store(tail, std::memory_order_release);

    const bool paused = paused_.load(std::memory_order_relaxed);
    const float target = paused || muted_.load(std::memory_order_relaxed) ? 0.0f : 1.0f;
    for (int done = 0; done < frames;) {
        const int n = std::min(chunk, frames - done);
        if (paused && level_ == 0) {
            // Faded out: the one-shots end and the loops wait where they are.
            for (Voice& v : voices_) {
                if (v.samples && !v.loop)
                    v.samples = nullptr;
            }
            std::fill(out + done, out + frames, std::int16_t{0});
            break;
        }
        for (int j = 0; j * 32 < n; ++j)
            ahead_[j] = powerAhead(j * 32);
        std::fill(sum_, sum_ + n, 0.0f);
        for (Voice& v : voices_) {
            if (v.samples)
                mixVoice(v, sum_, n);
        }
        for (int i = 0; i < n; ++i) {
            if (level_ != target)
                level_ = target > level_ ? std::min(level_ + levelStep, target)
                                         : std::max(level_ - levelStep, target);
            const float x = sum_[i] * gain_ * level_;
            const float scale = gain_ * level_, power = ahead_[i / 32] * scale * scale;
            const float wanted = power > levelCeiling * levelCeiling ? levelCeiling / std::sqrt(power) : 1.0f;
            // Down at once where that step is too small to hear (a pile of blasts starting in
            // silence), else within about 1 ms; up slowly.
            if (wanted < levelGain_ && envelope_ * (levelGain_ - wanted) < inaudibleStep)
                levelGain_ = wanted;
            else
                levelGain_ += (wanted - levelGain_) * (wanted < levelGain_ ? attack : release);
            const float size = std::fabs(x);
            envelope_ += (size - envelope_) * (size > envelope_ ? attack : release);
            float limit = levelGain_;
            if (envelope_ * levelGain_ > ceiling)
                limit = ceiling / envelope_;
            const float y = backstop(x * limit);
            const int sample = static_cast<int>(y * 32767.0f);
            out[done + i] = static_cast<std::int16_t>(std::clamp(sample, -loudest, loudest));
        }
        done += n;
    }
    int active = 0;
    for (const Voice& v : voices_)
        active += v.samples ? 1 : 0;
    active_.store(active, std::memory_order_relaxed);
}

namespace {

// A save state is written and read as whole 32-bit words in the machine's order: a state goes back
// into the same build on the same machine, never elsewhere.
void putWord(std::vector<std::uint8_t>& out, std::uint32_t word)
{
    const size_t at = out.size();
    out.resize(at + sizeof word);
    std::memcpy(out.data() + at, &word, sizeof word);
}

std::uint32_t floatBits(float f)
{
    std::uint32_t word;
    std::memcpy(&word, &f, sizeof word);
    return word;
}

float bitsFloat(std::uint32_t word)
{
    float f;
    std::memcpy(&f, &word, sizeof f);
    return f;
}

} // namespace

std::vector<std::uint8_t> Mixer::saveState() const
{
    const Bank* bank = bank_.load(std::memory_order_acquire);
    std::vector<std::uint8_t> out;
    putWord(out, static_cast<std::uint32_t>(voices_.size()));
    putWord(out, static_cast<std::uint32_t>(copies_.size()));
    putWord(out, static_cast<std::uint32_t>(serial_ >> 32));
    putWord(out, static_cast<std::uint32_t>(serial_));
    putWord(out, tick_);
    putWord(out, floatBits(level_));
    putWord(out, floatBits(envelope_));
    putWord(out, floatBits(levelGain_));
    putWord(out, muted_.load(std::memory_order_relaxed) ? 1 : 0);
    putWord(out, paused_.load(std::memory_order_relaxed) ? 1 : 0);
    for (const Copies& c : copies_) {
        putWord(out, c.tick);
        putWord(out, static_cast<std::uint32_t>(c.count));
        putWord(out, c.random);
    }
    for (const Voice& v : voices_) {
        // A voice names its clip by number in the bank in force, or -1 when it is free.
        std::int32_t clip = -1;
        for (size_t i = 0; v.samples && bank && i < bank->clips.size(); ++i) {
            if (&bank->clips[i].samples == v.samples)
                clip = static_cast<std::int32_t>(i);
        }
        putWord(out, static_cast<std::uint32_t>(clip));
        putWord(out, v.loop ? 1 : 0);
        putWord(out, static_cast<std::uint32_t>(v.id));
        putWord(out, static_cast<std::uint32_t>(v.delay));
        putWord(out, static_cast<std::uint32_t>(v.position));
        putWord(out, v.fraction);
        putWord(out, v.step);
        putWord(out, static_cast<std::uint32_t>(v.serial >> 32));
        putWord(out, static_cast<std::uint32_t>(v.serial));
        putWord(out, floatBits(v.fade));
        putWord(out, floatBits(v.fadeStep));
    }
    // The commands not yet taken, then room for a full queue, so that every state is the same size.
    const unsigned tail = tail_.load(std::memory_order_acquire);
    const unsigned head = head_.load(std::memory_order_acquire);
    putWord(out, head - tail);
    for (unsigned i = 0; i < static_cast<unsigned>(queueSize); ++i) {
        const Command c = i < head - tail ? queue_[(tail + i) % queueSize] : Command{Op::Play, -1, 0, 0};
        putWord(out, static_cast<std::uint32_t>(c.op));
        putWord(out, static_cast<std::uint32_t>(c.clip));
        putWord(out, static_cast<std::uint32_t>(c.delay));
        putWord(out, c.step);
    }
    return out;
}

bool Mixer::restoreState(const std::vector<std::uint8_t>& state)
{
    const Bank* bank = bank_.load(std::memory_order_acquire);
    const size_t clips = bank ? bank->clips.size() : 0;
    if (state.size() != saveState().size())
        return false;
    size_t at = 0;
    auto word = [&] {
        std::uint32_t w;
        std::memcpy(&w, state.data() + at, sizeof w);
        at += sizeof w;
        return w;
    };
    auto inRange = [](float f, float low, float high) { return f >= low && f <= high; };
    if (word() != voices_.size() || word() != copies_.size())
        return false;
    unsigned long long serial = static_cast<unsigned long long>(word()) << 32;
    serial |= word();
    const std::uint32_t tick = word();
    const float level = bitsFloat(word()), envelope = bitsFloat(word());
    const float levelGain = bitsFloat(word());
    const std::uint32_t muted = word(), paused = word();
    if (muted > 1 || paused > 1 || !inRange(level, 0, 1) || !inRange(envelope, 0, 1000) ||
        !inRange(levelGain, 0, 1000))
        return false;
    std::vector<Copies> copies(copies_.size());
    for (Copies& c : copies) {
        c.tick = word();
        c.count = static_cast<int>(word());
        c.random = word();
        if (c.count < 0 || c.count > copiesPerTick_)
            return false;
    }
    std::vector<Voice> voices(voices_.size());
    for (Voice& v : voices) {
        const auto clip = static_cast<std::int32_t>(word());
        const std::uint32_t loop = word();
        v.id = static_cast<int>(word());
        v.delay = static_cast<int>(word());
        v.position = word();
        v.fraction = word();
        v.step = word();
        v.serial = static_cast<unsigned long long>(word()) << 32;
        v.serial |= word();
        v.fade = bitsFloat(word());
        v.fadeStep = bitsFloat(word());
        if (clip == -1) {
            v = Voice{};
            continue;
        }
        if (clip < 0 || static_cast<size_t>(clip) >= clips || v.id != clip)
            return false;
        const Clip& c = bank->clips[static_cast<size_t>(clip)];
        v.samples = &c.samples;
        v.levels = &bank->levels[static_cast<size_t>(clip)];
        v.loop = loop != 0;
        if (loop > 1 || v.loop != c.loop || v.position >= c.samples.size() || v.delay < 0 ||
            v.fraction >= unitStep || v.step == 0 || v.step > 2 * unitStep || !inRange(v.fade, 0, 1) ||
            !inRange(v.fadeStep, -1, 1) || v.serial > serial)
            return false;
    }
    const std::uint32_t queued = word();
    if (queued > static_cast<std::uint32_t>(queueSize))
        return false;
    std::vector<Command> commands;
    for (unsigned i = 0; i < static_cast<unsigned>(queueSize); ++i) {
        const std::uint32_t op = word();
        const auto clip = static_cast<int>(word());
        const auto delay = static_cast<int>(word());
        const std::uint32_t step = word();
        if (i >= queued)
            continue;
        if (op > static_cast<std::uint32_t>(Op::Stop) || delay < 0 || step > 2 * unitStep)
            return false;
        commands.push_back(Command{static_cast<Op>(op), clip, delay, step});
    }

    voices_ = std::move(voices);
    copies_ = std::move(copies);
    serial_ = serial;
    tick_ = tick;
    level_ = level;
    envelope_ = envelope;
    levelGain_ = levelGain;
    muted_.store(muted != 0, std::memory_order_relaxed);
    paused_.store(paused != 0, std::memory_order_relaxed);
    unsigned head = 0;
    for (const Command& c : commands)
        queue_[head++] = c;
    tail_.store(0, std::memory_order_release);
    head_.store(head, std::memory_order_release);
    int active = 0;
    for (const Voice& v : voices_)
        active += v.samples ? 1 : 0;
    active_.store(active, std::memory_order_relaxed);
    return true;
}
