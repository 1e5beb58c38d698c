// The table of the game's sounds and the small synthesiser that renders a row.
#include "effects.h"

#include "mixer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <type_traits>

namespace korvane {

namespace {

using W = Wave;
using S = Sound;

// clang-format off
constexpr SoundRow rows[soundCount] = {
//   sound                   wave        ms    from Hz   to Hz  notes             vib Hz depth   duty from, to  noise  low from, to     res   high from, to  att punch decay retrig   dB    loop
    {S::GameStart,           W::Square,   520,  523.3f,  523.3f, "0 4 7 12",        6.0f, 0.004f, 0.5f,  0.25f, 0.0f,  5000.0f, 5000.0f, 0.7f, 200.0f, 200.0f,  4, 0.3f, 0.35f,   0, -18.0f, false},
    {S::Shot,                W::Square,    90, 1500.0f,  380.0f, "",                0.0f, 0.0f,   0.25f, 0.5f,  0.05f, 6000.0f, 2000.0f, 1.0f, 400.0f, 400.0f,  1, 0.5f, 0.10f,   0, -20.0f, false},
    {S::ShotRefused,         W::Square,     5, 3000.0f, 3000.0f, "",                0.0f, 0.0f,   0.5f,  0.5f,  1.0f, 12000.0f,12000.0f, 0.7f,2500.0f,2500.0f,  1, 0.0f, 0.20f,   0, -23.0f, false},
    {S::Jump,                W::Sine,      90,  500.0f,  900.0f, "",                0.0f, 0.0f,   0.5f,  0.5f,  0.5f,  1500.0f, 3500.0f, 1.5f, 400.0f, 400.0f, 20, 0.0f, 0.20f,   0, -25.0f, false},
    {S::EnemyDestroyed,      W::Saw,      420,  420.0f,  110.0f, "",                0.0f, 0.0f,   0.5f,  0.5f,  0.65f, 4000.0f,  700.0f, 1.2f, 250.0f, 300.0f,  4, 0.8f, 0.06f,   0, -17.0f, false},
    {S::MineDestroyed,       W::Square,   200,  900.0f,  180.0f, "",                0.0f, 0.0f,   0.3f,  0.5f,  0.55f, 5000.0f,  900.0f, 1.5f, 300.0f, 300.0f,  4, 0.5f, 0.04f,   0, -18.0f, false},
    {S::ShipHit,             W::Square,   300,  400.0f,  160.0f, "",               18.0f, 0.08f,  0.3f,  0.5f,  0.35f, 2500.0f,  700.0f, 2.0f, 300.0f, 250.0f,  2, 0.6f, 0.08f,   0, -16.5f, false},
    {S::MothershipArrives,   W::Triangle, 800,  520.0f,  700.0f, "",                9.0f, 0.12f,  0.5f,  0.5f,  0.0f,  4000.0f, 4000.0f, 0.7f, 250.0f, 250.0f, 60, 0.0f, 0.25f,   0, -18.0f, false},
    {S::MothershipHum,       W::Square,  1000,  120.0f,  120.0f, "",                3.0f, 0.01f,  0.15f, 0.15f,  0.0f,  1500.0f, 1500.0f, 1.5f, 300.0f, 300.0f, 25, 0.0f, 0.50f, 125, -21.0f, true},
    {S::MothershipDestroyed, W::Saw,     1400,  220.0f,   40.0f, "",                5.0f, 0.05f,  0.5f,  0.5f,  0.7f,  4500.0f,  400.0f, 0.9f, 200.0f, 300.0f,  5, 0.1f, 0.08f,   0, -13.0f, false},
    {S::BonusGuns,           W::Square,   280,  784.0f,  784.0f, "0 7 12",          0.0f, 0.0f,   0.25f, 0.25f, 0.0f,  6000.0f, 6000.0f, 0.7f, 300.0f, 300.0f,  1, 0.6f, 0.20f,   0, -18.0f, false},
    {S::BonusShield,         W::Triangle, 280,  880.0f, 1320.0f, "",               12.0f, 0.02f,  0.5f,  0.5f,  0.0f,  5000.0f, 5000.0f, 0.7f, 300.0f, 300.0f, 30, 0.0f, 0.50f,   0, -18.0f, false},
    {S::BonusFuel,           W::Sine,     280,  600.0f, 1200.0f, "",                0.0f, 0.0f,   0.5f,  0.5f,  0.0f,  6000.0f, 6000.0f, 0.7f, 300.0f, 300.0f,  2, 0.0f, 0.15f,  56, -18.0f, false},
    {S::BonusBomb,           W::Saw,      280,  300.0f,  300.0f, "0 -5",            0.0f, 0.0f,   0.5f,  0.5f,  0.0f,  1500.0f, 4000.0f, 3.0f, 350.0f, 350.0f,  2, 0.3f, 0.30f,   0, -18.0f, false},
    {S::BonusLife,           W::Triangle, 280, 1318.5f, 1318.5f, "0 4 7 12 16 19 24", 0.0f, 0.0f,   0.5f,  0.5f,  0.0f,  6000.0f, 6000.0f, 0.7f, 300.0f, 300.0f,  2, 0.2f, 0.70f,   0, -18.0f, false},
    {S::BombDropped,         W::Triangle, 450,  330.0f,  900.0f, "",                7.0f, 0.03f,  0.5f,  0.5f,  0.0f,  4000.0f, 4000.0f, 0.7f, 300.0f, 300.0f, 15, 0.0f, 0.30f,   0, -19.0f, false},
    {S::BombDetonates,       W::Square,   900,  160.0f,   45.0f, "",                0.0f, 0.0f,   0.5f,  0.5f,  0.85f, 5000.0f,  400.0f, 5.0f, 300.0f, 250.0f,  4, 0.5f, 0.20f, 180, -14.0f, false},
    {S::ExtraLife,           W::Triangle, 660,  659.3f,  659.3f, "0 4 7 12 16 19",  5.0f, 0.004f, 0.5f,  0.5f,  0.0f,  5000.0f, 5000.0f, 0.7f, 300.0f, 300.0f,  3, 0.0f, 0.40f,   0, -17.0f, false},
    {S::FuelLow,             W::Sine,     130,  880.0f,  880.0f, "",                0.0f, 0.0f,   0.5f,  0.5f,  0.0f,  4000.0f, 4000.0f, 0.7f, 300.0f, 300.0f,  8, 0.0f, 0.40f,   0, -25.0f, false},
    {S::ShipDestroyed,       W::Saw,     1300,  640.0f,   45.0f, "",                6.0f, 0.06f,  0.5f,  0.5f,  0.45f, 3000.0f,  500.0f, 1.5f, 200.0f, 280.0f,  2, 0.4f, 0.10f,   0, -15.0f, false},
    {S::GameOver,            W::Square,  1600,  523.3f,  523.3f, "0 -3 -7 -12",     4.5f, 0.008f, 0.3f,  0.3f,  0.0f,  2500.0f, 2500.0f, 1.0f, 300.0f, 300.0f, 12, 0.0f, 0.30f,   0, -16.0f, false},
};
// clang-format on

constexpr bool inSoundOrder()
{
    for (int i = 0; i < soundCount; ++i) {
        if (static_cast<int>(rows[i].sound) != i)
            return false;
    }
    return true;
}
static_assert(inSoundOrder(), "the rows follow the order of Sound");

constexpr float rate = Mixer::rate;
constexpr float perMs = rate / 1000;
constexpr float pi = 3.14159265359f;
// The last milliseconds of each note fall to silence, so no note ends on a step.
constexpr int releaseMs = 3;
// The punch falls by e every 10 ms.
constexpr float punchMs = 10;

// Four sounds are made at once, one in each lane of a vector: every step of the synthesis is one
// instruction for four samples. A lane does what the plain arithmetic of one sound would, product for
// product and in the same order, so a sound is the same whichever lane plays it and beside whatever
// others. Where one row differs from another (its wave, noise, vibrato, high pass) a lane computes
// both sides and keeps its own; a zero share, depth or coefficient leaves a sample as it was.
typedef float Lanes __attribute__((vector_size(16)));
typedef std::int32_t Mask __attribute__((vector_size(16)));
typedef std::uint32_t Bits __attribute__((vector_size(16)));
constexpr int laneCount = 4;

Lanes absLanes(Lanes x)
{
    return reinterpret_cast<Lanes>(reinterpret_cast<Bits>(x) & 0x7fffffffu);
}

// yes where the mask is set, no elsewhere.
Lanes pick(Mask mask, Lanes yes, Lanes no)
{
    return reinterpret_cast<Lanes>((reinterpret_cast<Mask>(yes) & mask) |
                                   (reinterpret_cast<Mask>(no) & ~mask));
}

// The same value in every lane.
constexpr Lanes all(float v)
{
    return Lanes{v, v, v, v};
}

// v where the mask is set, 0 elsewhere.
Lanes only(Mask mask, Lanes v)
{
    return reinterpret_cast<Lanes>(reinterpret_cast<Mask>(v) & mask);
}

// Whether the mask is set in any lane. It is read as two halves: read lane by lane, each read would
// wait for the whole vector to reach memory first, and that wait cost more than all the arithmetic.
bool any(Mask mask)
{
    typedef std::uint64_t Halves __attribute__((vector_size(16)));
    const Halves halves = reinterpret_cast<Halves>(mask);
    return (halves[0] | halves[1]) != 0;
}

// sin(2 pi p) for p in [0, 1), from a parabola and one correction; within 0.1 % of full scale.
Lanes fastSin(Lanes p)
{
    const Lanes x = all(1.0f) - all(2.0f) * p;
    const Lanes y = all(4.0f) * x * (all(1.0f) - absLanes(x));
    return all(0.225f) * (y * absLanes(y) - y) + y;
}

// What a step of 1 at time 0 lacks, at a sample t samples after it (-2 < t < 2), to be the step
// through a cubic B-spline: smooth over the two samples either side, where the naive step's
// harmonics above half the rate would fold down into what is heard.
float residual(float t)
{
    if (t < -1.0f) {
        const float u = 2.0f + t;
        return u * u * u * u / 24.0f;
    }
    if (t < 0.0f)
        return 0.5f + t * (2.0f / 3.0f) - t * t * t / 3.0f - t * t * t * t / 8.0f;
    if (t < 1.0f)
        return -0.5f + t * (2.0f / 3.0f) - t * t * t / 3.0f + t * t * t * t / 8.0f;
    const float u = 2.0f - t;
    return -u * u * u * u / 24.0f;
}

std::vector<int> noteSteps(const char* notes)
{
    std::vector<int> steps;
    char* end = nullptr;
    for (const char* at = notes; *at; at = end) {
        const long step = std::strtol(at, &end, 10);
        if (end == at)
            break;
        steps.push_back(static_cast<int>(step));
    }
    if (steps.empty())
        steps.push_back(0);
    return steps;
}

// A state-variable filter (the trapezoidal kind): low and high pass from one state, stable while its
// cutoff sweeps. Its two states are updated as one product of a 2x2 matrix, which keeps the chain
// from one sample to the next short; the outputs hang off that chain. This is its tuning; the lanes
// hold its coefficients and states.
struct Filter {
    float m11 = 0, m12 = 0, m21 = 0, m22 = 0, n1 = 0, n2 = 0, k = 0;
    void tune(float hz, float resonance)
    {
        const float g = std::tan(pi * std::min(hz, 0.45f * rate) / rate);
        k = 1.0f / resonance;
        const float a1 = 1.0f / (1.0f + g * (g + k)), a2 = g * a1, a3 = g * a2;
        m11 = 2.0f * a1 - 1.0f;
        m12 = -2.0f * a2;
        n1 = 2.0f * a2;
        m21 = 2.0f * a2;
        m22 = 1.0f - 2.0f * a3;
        n2 = 2.0f * a3;
    }
};

// The filter's coefficients and states, lane by lane.
struct FilterLanes {
    Lanes m11{}, m12{}, m21{}, m22{}, n1{}, n2{}, k{};
    Lanes s1{}, s2{};
    void set(int lane, const Filter& f)
    {
        m11[lane] = f.m11;
        m12[lane] = f.m12;
        m21[lane] = f.m21;
        m22[lane] = f.m22;
        n1[lane] = f.n1;
        n2[lane] = f.n2;
        k[lane] = f.k;
    }
    void clear(int lane)
    {
        set(lane, Filter{});
        s1[lane] = 0;
        s2[lane] = 0;
    }
    // Returns the low pass; `high` gets the high pass.
    Lanes step(Lanes x, Lanes& high)
    {
        const Lanes t1 = m11 * s1 + m12 * s2 + n1 * x;
        const Lanes t2 = m21 * s1 + m22 * s2 + n2 * x;
        const Lanes band = all(0.5f) * (s1 + t1), low = all(0.5f) * (s2 + t2);
        s1 = t1;
        s2 = t2;
        high = x - k * band - low;
        return low;
    }
};

// What loudness() measures: the K curve's shelf (+4 dB above about 1.5 kHz), whose squares are summed
// in blocks of 10 ms. The curve's high pass at 38 Hz is left out: every sound of the table is
// high-passed far above it, where it changes the figure by less than 0.1 dB.
constexpr int meterBlock = static_cast<int>(10 * perMs);

template <typename T> struct Shelf {
    T x1{}, x2{}, y1{}, y2{};
    T step(T x)
    {
        // Direct form: the feedback of the last output is added last, the one step that waits for it.
        const T y = (T{} + 1.53512486f) * x - (T{} + 2.69169619f) * x1 + (T{} + 1.19839281f) * x2 -
                    (T{} + 0.73248077f) * y2 + (T{} + 1.69065929f) * y1;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

std::vector<double> meterBlocks(size_t samples)
{
    return std::vector<double>((samples + meterBlock - 1) / meterBlock);
}

// The loudest ten blocks in a row, silence after the end counting as such, in dB.
float loudestBlocks(const std::vector<double>& blocks)
{
    constexpr size_t window = 10;
    double loudest = 0, inWindow = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        inWindow += blocks[i];
        if (i >= window)
            inWindow -= blocks[i - window];
        loudest = std::max(loudest, inWindow);
    }
    const double meanSquare = loudest / (meterBlock * window);
    return meanSquare > 0 ? static_cast<float>(-0.691 + 10 * std::log10(meanSquare)) : -1000.0f;
}

// A sweep from `from` to `to` over `length` samples: exponential for frequencies.
float sweepStep(float from, float to, int length)
{
    return static_cast<float>(std::pow(static_cast<double>(to) / from, 1.0 / std::max(length, 1)));
}

// One sound to make: its row, its noise's seed, and where it goes.
struct Job {
    const SoundRow* row;
    std::uint32_t seed;
    std::vector<float>* out;
    std::vector<double> blocks; // the meter's sums of squares
    int work() const { return static_cast<int>(out->size()) * (row->loop ? 2 : 1); }
};

// What a lane knows of the sound it plays that does not change from one sample to the next.
struct Voice {
    Job* job = nullptr;
    int length = 0, repeat = 0, notes = 0, noteLength = 0;
    std::vector<int> steps;
    int passes = 0; // left, this one included
    // The cutoffs the filters' coefficients are for; none yet.
    float lowTuned = std::numeric_limits<float>::quiet_NaN(), highTuned = lowTuned;
};

// Makes every job's samples, unscaled, and its meter's blocks.
void renderJobs(std::vector<Job>& jobs)
{
    // Each lane plays a queue of jobs one after another; the longest go first, each to the lane with
    // the least work so far, so that the lanes end close together.
    std::vector<Job*> queues[laneCount];
    {
        std::vector<Job*> order;
        for (Job& job : jobs)
            order.push_back(&job);
        std::stable_sort(order.begin(), order.end(),
                         [](const Job* a, const Job* b) { return a->work() > b->work(); });
        int load[laneCount] = {};
        for (Job* job : order) {
            const int lane = static_cast<int>(std::min_element(load, load + laneCount) - load);
            load[lane] += job->work();
            queues[lane].push_back(job);
        }
        for (auto& queue : queues)
            std::reverse(queue.begin(), queue.end()); // taken from the back
    }

    const Lanes punchFall = all(std::exp(-1.0f / (punchMs * perMs)));

    Voice voices[laneCount];
    // The state of each lane's sound, and its row's settings, lane by lane.
    Lanes phase{}, dutyNow{}, hz{}, pitch{}, slide{}, lfo{}, lfoStep{}, vibrato{};
    Lanes dutyStep{}, level{}, fall{}, punch{}, toneShare{}, noiseShare{};
    Lanes lowHz{}, lowSweep{}, highHz{}, highSweep{}, resonance{};
    Lanes last{}, naive0{}, naive1{}, fix0{}, fix1{}, fix2{}, fix3{};
    Mask isSine{}, isTriangle{}, isSquare{}, isStepped{}, noisyLanes{}, highPassed{};
    Mask t{}, noteEnd{}, inNote{}, attack{}, attackOver{}, release{}, releaseOver{};
    Bits noise{};
    FilterLanes low, high;
    Shelf<Lanes> shelf;
    Lanes heard{}; // the sum of squares of the meter's block so far
    // Where each lane's next sample goes, in the pass that is kept.
    float* at[laneCount] = {};

    auto startPass = [&](int l) {
        const SoundRow& row = *voices[l].job->row;
        t[l] = 0;
        noteEnd[l] = 0;
        lowHz[l] = row.fromLow;
        highHz[l] = row.fromHigh;
        dutyNow[l] = row.fromDuty;
        hz[l] = row.fromHz;
        if (voices[l].passes == 1) {
            // The pass that is kept, and measured from its start.
            at[l] = voices[l].job->out->data();
            shelf.x1[l] = shelf.x2[l] = shelf.y1[l] = shelf.y2[l] = 0;
            heard[l] = 0;
        } else {
            at[l] = nullptr;
        }
    };
    // Silence, with nothing left to change.
    auto idle = [&](int l) {
        voices[l] = Voice{};
        phase[l] = dutyNow[l] = hz[l] = pitch[l] = slide[l] = lfo[l] = lfoStep[l] = vibrato[l] = 0;
        dutyStep[l] = level[l] = fall[l] = punch[l] = toneShare[l] = noiseShare[l] = 0;
        lowHz[l] = lowSweep[l] = highHz[l] = highSweep[l] = resonance[l] = 0;
        last[l] = -1;
        naive0[l] = naive1[l] = fix0[l] = fix1[l] = fix2[l] = fix3[l] = 0;
        isSine[l] = -1;
        isTriangle[l] = isSquare[l] = isStepped[l] = noisyLanes[l] = highPassed[l] = 0;
        t[l] = 1;
        noteEnd[l] = -1;
        inNote[l] = attack[l] = 0;
        release[l] = std::numeric_limits<int>::min(); // never falls
        attackOver[l] = releaseOver[l] = 1;
        low.clear(l);
        high.clear(l);
        shelf.x1[l] = shelf.x2[l] = shelf.y1[l] = shelf.y2[l] = 0;
        heard[l] = 0;
        at[l] = nullptr;
    };
    // The next job of the lane's queue, from silence, or none.
    auto start = [&](int l) {
        if (queues[l].empty()) {
            idle(l);
            return false;
        }
        Job& job = *queues[l].back();
        queues[l].pop_back();
        const SoundRow& row = *job.row;
        Voice& v = voices[l];
        v = Voice{};
        v.job = &job;
        v.length = static_cast<int>(job.out->size());
        v.passes = row.loop ? 2 : 1;
        v.repeat =
            row.retriggerMs > 0 ? std::min(v.length, static_cast<int>(row.retriggerMs * perMs)) : v.length;
        v.steps = noteSteps(row.notes);
        v.notes = static_cast<int>(v.steps.size());
        v.noteLength = v.repeat / v.notes;
        // A loop of one even note needs no fall at its end: the start follows on.
        const bool seamless = row.loop && v.notes == 1 && row.retriggerMs == 0;
        attack[l] = static_cast<int>(static_cast<float>(row.attackMs) * perMs);
        attackOver[l] = std::max(attack[l], 1);
        release[l] = seamless ? 0 : static_cast<int>(releaseMs * perMs);
        releaseOver[l] = std::max(release[l], 1);
        slide[l] = sweepStep(row.fromHz, row.toHz, v.repeat);
        lowSweep[l] = sweepStep(row.fromLow, row.toLow, v.length);
        highSweep[l] = sweepStep(row.fromHigh, row.toHigh, v.length);
        dutyStep[l] = (row.toDuty - row.fromDuty) / static_cast<float>(v.length);
        fall[l] = seamless ? 1.0f : static_cast<float>(std::pow(row.decay, 1.0 / v.noteLength));
        lfoStep[l] = row.vibratoHz / rate;
        vibrato[l] = row.vibrato;
        resonance[l] = row.resonance;
        toneShare[l] = 1.0f - row.noise;
        noiseShare[l] = row.noise;
        isSine[l] = row.wave == Wave::Sine ? -1 : 0;
        isTriangle[l] = row.wave == Wave::Triangle ? -1 : 0;
        isSquare[l] = row.wave == Wave::Square ? -1 : 0;
        isStepped[l] = row.wave == Wave::Square || row.wave == Wave::Saw ? -1 : 0;
        noisyLanes[l] = row.noise != 0 ? -1 : 0;
        highPassed[l] = row.fromHigh > 0 ? -1 : 0;
        noise[l] = job.seed;
        phase[l] = lfo[l] = 0;
        last[l] = -1; // no sample before
        naive0[l] = naive1[l] = fix0[l] = fix1[l] = fix2[l] = fix3[l] = 0;
        low.clear(l);
        high.clear(l);
        job.blocks = meterBlocks(job.out->size());
        startPass(l);
        return true;
    };
    // What happens at the start of a sample where a lane's note, pass or filter tuning changes.
    auto event = [&](int l) {
        Voice& v = voices[l];
        if (!v.job)
            return;
        if (t[l] == v.length) {
            if (v.passes == 1)
                v.job->blocks.back() = heard[l]; // whole or short
            if (--v.passes == 0) {
                if (!start(l))
                    return;
            } else {
                startPass(l);
            }
        }
        const SoundRow& row = *v.job->row;
        const int now = t[l];
        if (v.passes == 1 && now > 0 && now % meterBlock == 0) {
            v.job->blocks[static_cast<size_t>(now / meterBlock - 1)] = heard[l];
            heard[l] = 0;
        }
        if (now == noteEnd[l]) {
            const int inRepeat = now % v.repeat;
            if (inRepeat == 0)
                hz[l] = row.fromHz;
            const int note = std::min(inRepeat / v.noteLength, v.notes - 1);
            noteEnd[l] = std::min(v.length, now - inRepeat +
                                                (note == v.notes - 1 ? v.repeat : (note + 1) * v.noteLength));
            pitch[l] = std::exp2(static_cast<float>(v.steps[static_cast<size_t>(note)]) / 12.0f);
            level[l] = 1;
            punch[l] = row.punch;
            inNote[l] = 0;
        }
        // The filters follow their sweeps every 32 samples, two thirds of a millisecond.
        // A cutoff that has not moved keeps the coefficients it has.
        if ((now & 31) == 0) {
            Filter f;
            if (lowHz[l] != v.lowTuned) {
                v.lowTuned = lowHz[l];
                f.tune(v.lowTuned, resonance[l]);
                low.set(l, f);
            }
            if (highPassed[l] && highHz[l] != v.highTuned) {
                v.highTuned = highHz[l];
                f.tune(v.highTuned, 0.7071f);
                high.set(l, f);
            }
        }
    };
    // The edges of a square's or a saw's cycle that fall in this sample, each spread over four.
    auto edges = [&](int l, float p, float dt, float duty, bool wrapped, bool crossed) {
        auto edge = [&](float size, float past) {
            fix0[l] += size * residual(past - 2.0f);
            fix1[l] += size * residual(past - 1.0f);
            fix2[l] += size * residual(past);
            fix3[l] += size * residual(past + 1.0f);
        };
        const bool square = isSquare[l] != 0;
        if (wrapped)
            edge(square ? 2.0f : -2.0f, p / dt);
        if (crossed)
            edge(-2.0f, (p >= duty ? p - duty : p + 1.0f - duty) / dt);
    };

    // The samples of the last steps, a vector a step, go to their sounds together.
    constexpr int madeSize = 32;
    Lanes made[madeSize];
    int madeCount = 0;
    auto store = [&] {
        for (int l = 0; l < laneCount; ++l) {
            if (!at[l])
                continue;
            float* to = at[l];
            for (int i = 0; i < madeCount; ++i)
                to[i] = made[i][l];
            at[l] = to + madeCount;
        }
        madeCount = 0;
    };

    for (int l = 0; l < laneCount; ++l)
        start(l);
    // The steps go in runs that end where a lane's note, pass or filter tuning changes, at most 32
    // steps apart. A step goes through the run in three loops (pitch and oscillator, the filters, the
    // envelope and the meter), so that what each keeps from one step to the next stays in registers:
    // all of a step's state is more than they hold.
    Lanes xs[madeSize];
    for (;;) {
        store();
        bool playing = false;
        int run = madeSize;
        for (int l = 0; l < laneCount; ++l) {
            if ((t[l] == noteEnd[l]) | ((t[l] & 31) == 0))
                event(l);
            if (!voices[l].job)
                continue;
            playing = true;
            run = std::min({run, 32 - (t[l] & 31), noteEnd[l] - t[l]});
        }
        if (!playing)
            break;

        // The pitch and the oscillator. Squares and saws are band-limited: each of their steps is spread over
        // four samples, so they are heard two samples late (40 microseconds). The square's mean is taken out,
        // so a thin pulse carries no offset into the filters.
        auto oscillator = [&](auto sine, auto noisy) {
            for (int i = 0; i < run; ++i) {
                Lanes dt = hz * pitch * all(1.0f / rate);
                dt *= all(1.0f) + vibrato * fastSin(lfo);
                lfo += lfoStep;
                lfo -= only(lfo >= all(1.0f), all(1.0f));
                hz *= slide;
                const Lanes p = phase, duty = dutyNow;
                const Lanes square = only(p < duty, all(2.0f)) - all(2.0f) * duty; // 1 or -1, plus 1
                const Lanes now = pick(isSquare, square, all(2.0f) * p - all(1.0f));
                const Mask wrapped = isStepped & (last >= Lanes{}) & (p < last);
                const Mask before = last < duty, reached = duty <= p;
                const Mask crossed = isSquare & (last >= Lanes{}) &
                                     ((wrapped & (before | reached)) | (~(p < last) & before & reached));
                if (any(wrapped | crossed)) {
                    for (int l = 0; l < laneCount; ++l) {
                        if (wrapped[l] | crossed[l])
                            edges(l, p[l], dt[l], duty[l], wrapped[l] != 0, crossed[l] != 0);
                    }
                }
                last = p;
                const Lanes stepped = naive0 + fix0;
                naive0 = naive1;
                naive1 = now;
                fix0 = fix1;
                fix1 = fix2;
                fix2 = fix3;
                fix3 = Lanes{};
                Lanes x = pick(isTriangle, all(4.0f) * absLanes(p - all(0.5f)) - all(1.0f), stepped);
                if constexpr (sine)
                    x = pick(isSine, fastSin(p), x);
                phase += dt;
                phase -= only(phase >= all(1.0f), all(1.0f));
                dutyNow += dutyStep;
                if constexpr (noisy) {
                    // Each row's noise has a generator of its own, seeded by its place in the table,
                    // so a sound is the same on every run.
                    noise ^= noise << 13;
                    noise ^= noise >> 17;
                    noise ^= noise << 5;
                    const Lanes white =
                        __builtin_convertvector(noise, Lanes) * all(2.0f / 4294967296.0f) - all(1.0f);
                    x = pick(noisyLanes, toneShare * x + noiseShare * white, x);
                }
                xs[i] = x;
            }
        };
        // Both filters in one loop: each waits on its own state from one step to the next, and the
        // two waits overlap.
        auto filter = [&](auto everyHighPassed) {
            for (int i = 0; i < run; ++i) {
                Lanes above;
                const Lanes x = low.step(xs[i], above);
                high.step(x, above);
                if constexpr (everyHighPassed)
                    xs[i] = above;
                else
                    xs[i] = pick(highPassed, above, x);
            }
        };
        // The envelope, and the meter.
        auto envelopes = [&](auto rising, auto falling) {
            Mask at = inNote, left = noteEnd - t;
            for (int i = 0; i < run; ++i) {
                Lanes envelope;
                // Within 2^-25 of 0, 1 + punch rounds to 1: it is spent. Left to fall, it would go
                // subnormal within a second, where each product costs a hundred cycles.
                const Lanes fallen = only(~(absLanes(punch) < all(0x1p-25f)), punch * punchFall);
                if constexpr (rising) {
                    const Mask up = at < attack;
                    envelope = level * pick(up,
                                            __builtin_convertvector(at, Lanes) /
                                                __builtin_convertvector(attackOver, Lanes),
                                            all(1.0f) + punch);
                    punch = pick(up, punch, fallen);
                } else {
                    envelope = level * (all(1.0f) + punch);
                    punch = fallen;
                }
                if constexpr (falling) {
                    envelope = pick(left <= release,
                                    envelope * (__builtin_convertvector(left - 1, Lanes) /
                                                __builtin_convertvector(releaseOver, Lanes)),
                                    envelope);
                }
                const Lanes y = xs[i] * envelope;
                made[i] = y;
                const Lanes weighted = shelf.step(y);
                heard += weighted * weighted;
                level *= fall;
                at += 1;
                left -= 1;
            }
        };
        using yes = std::true_type;
        using no = std::false_type;
        const bool sine = any(isSine), noisy = any(noisyLanes);
        if (sine && noisy)
            oscillator(yes{}, yes{});
        else if (sine)
            oscillator(yes{}, no{});
        else if (noisy)
            oscillator(no{}, yes{});
        else
            oscillator(no{}, no{});
        if (!any(~highPassed))
            filter(yes{});
        else
            filter(no{});
        const bool rising = any(inNote < attack), falling = any(noteEnd - t - run < release);
        if (rising && falling)
            envelopes(yes{}, yes{});
        else if (rising)
            envelopes(yes{}, no{});
        else if (falling)
            envelopes(no{}, yes{});
        else
            envelopes(no{}, no{});
        for (int i = 0; i < run; ++i) {
            lowHz *= lowSweep;
            highHz *= highSweep;
        }
        madeCount = run;
        t += run;
        inNote += run;
    }
}

} // namespace

const SoundRow& soundRow(Sound sound)
{
    return rows[static_cast<int>(sound)];
}

namespace {

std::uint32_t seedOf(const SoundRow& row)
{
    return 0x9e3779b9u ^ (static_cast<std::uint32_t>(row.sound) * 2654435761u);
}

// Makes the rows' sounds, each at the loudness of its row.
std::vector<std::vector<float>> render(const SoundRow* const* which, int count)
{
    std::vector<std::vector<float>> sounds(static_cast<size_t>(count));
    std::vector<Job> jobs;
    for (int i = 0; i < count; ++i) {
        const SoundRow& row = *which[i];
        sounds[static_cast<size_t>(i)].resize(static_cast<size_t>(static_cast<float>(row.ms) * perMs));
        if (!sounds[static_cast<size_t>(i)].empty())
            jobs.push_back(Job{&row, seedOf(row), &sounds[static_cast<size_t>(i)], {}});
    }
    renderJobs(jobs);
    for (Job& job : jobs) {
        const float heard = loudestBlocks(job.blocks);
        if (heard > -200.0f) {
            const auto scale = static_cast<float>(std::pow(10.0, (job.row->loudness - heard) / 20.0));
            for (float& v : *job.out)
                v *= scale;
        }
    }
    return sounds;
}

} // namespace

float loudness(const std::vector<float>& samples)
{
    Shelf<float> shelf;
    std::vector<double> blocks = meterBlocks(samples.size());
    float heard = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        const float y = shelf.step(samples[i]);
        heard += y * y;
        if ((i + 1) % meterBlock == 0) {
            blocks[i / meterBlock] = heard;
            heard = 0;
        }
    }
    if (samples.size() % meterBlock != 0)
        blocks.back() = heard;
    return loudestBlocks(blocks);
}

std::vector<float> renderSound(Sound sound)
{
    return renderSound(soundRow(sound));
}

std::vector<std::vector<float>> renderSounds()
{
    const SoundRow* all[soundCount];
    for (int i = 0; i < soundCount; ++i)
        all[i] = &rows[i];
    return render(all, soundCount);
}

std::vector<float> renderSound(const SoundRow& row)
{
    const SoundRow* one[] = {&row};
    return std::move(render(one, 1)[0]);
}

} // namespace korvane
