// Writes the explosion sound as a 16-bit mono RIFF WAVE file.
//
// The committed WAV is regenerated elsewhere and compared byte for byte, so
// the synthesis uses only integer arithmetic: no floating point, no
// transcendental functions and no standard-library random numbers, all of
// which may differ between compilers, optimisation levels and libraries.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kRate = 22050;
constexpr std::uint32_t kSamples = 49920;
constexpr std::int64_t kPeak = 23197;  // 20*log10(23197/32768) = -3.0 dBFS
constexpr std::int64_t kOne = std::int64_t{1} << 30;  // unity in Q30

// Q30 factor for exponential decay with the given time constant in samples.
constexpr std::int64_t decay(std::int64_t tau) { return kOne - kOne / tau; }

struct XorShift32 {
    std::uint32_t state;
    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    std::int64_t noise() { return static_cast<std::int64_t>(next() >> 16) - 32768; }
};

// Coefficients are Q16 (a = 1 - exp(-2*pi*fc/rate), precomputed). The state
// keeps 8 extra fraction bits so low cutoffs do not stall on truncation.
struct OnePole {
    std::int64_t y = 0;
    std::int64_t step(std::int64_t x, std::int64_t a) {
        y += ((x * 256 - y) * a) >> 16;
        return y >> 8;
    }
};

std::vector<std::int64_t> render() {
    XorShift32 rng{0x2545F491u};
    OnePole blast1, blast2, rumble1, rumble2;
    // A falling cutoff makes the initial flash of brightness darken into a boom.
    std::int64_t cutoff = 26000;                  // ~1.8 kHz
    constexpr std::int64_t kCutoffFloor = 4500;   // ~250 Hz
    constexpr std::int64_t kRumbleCutoff = 1100;  // ~60 Hz
    std::int64_t blastEnv = kOne, rumbleEnv = kOne, thumpEnv = kOne, pop = 0;
    // Thump oscillator: Q30 angular step (2*pi*f/rate) falling from ~110 Hz to
    // ~35 Hz; the coupled-form rotation stays stable in integer arithmetic.
    std::int64_t omega = 33'650'000, cosine = std::int64_t{32767} << 16, sine = 0;
    constexpr std::int64_t kOmegaFloor = 10'700'000;
    constexpr std::uint32_t kAttack = kRate / 500;
    constexpr std::uint32_t kCrackle = kRate * 3 / 10;

    std::vector<std::int64_t> mix(kSamples);
    for (std::uint32_t i = 0; i < kSamples; ++i) {
        const std::int64_t white = rng.noise();

        const std::int64_t bright = blast2.step(blast1.step(white, cutoff), cutoff);
        const std::int64_t blast = (2 * bright * blastEnv) >> 30;
        cutoff = kCutoffFloor + (((cutoff - kCutoffFloor) * decay(4000)) >> 30);
        blastEnv = (blastEnv * decay(5500)) >> 30;

        sine += (omega * cosine) >> 30;
        cosine -= (omega * sine) >> 30;
        const std::int64_t thump = ((sine >> 16) * thumpEnv) >> 30;
        omega = kOmegaFloor + (((omega - kOmegaFloor) * decay(2500)) >> 30);
        thumpEnv = (thumpEnv * decay(3000)) >> 30;

        const std::int64_t low = rumble2.step(rumble1.step(white, kRumbleCutoff), kRumbleCutoff);
        // The linear taper guarantees the tail reaches exact silence.
        const std::int64_t rumble =
            ((6 * low * rumbleEnv) >> 30) * (kSamples - 1 - i) / (kSamples - 1);
        rumbleEnv = (rumbleEnv * decay(14000)) >> 30;

        // Short bursts of unfiltered noise read as flying debris; thinning them
        // out over the first 0.3 s lets the blast settle into the rumble.
        const std::uint32_t roll = rng.next() % 1024;
        if (i < kCrackle && roll < 12 * (kCrackle - i) / kCrackle)
            pop = 6000 + rng.next() % 18000;
        const std::int64_t crackle = (pop * white) >> 15;
        pop = pop * 7 / 8;

        std::int64_t sample = blast + rumble + thump + crackle;
        if (i < kAttack) sample = sample * i / kAttack;
        mix[i] = sample;
    }
    return mix;
}

void putLE(std::string& out, std::uint32_t value, int bytes) {
    for (int b = 0; b < bytes; ++b) out.push_back(static_cast<char>((value >> (8 * b)) & 0xFFu));
}

std::string encodeWav(const std::vector<std::int64_t>& mix) {
    std::int64_t peak = 1;
    for (const std::int64_t s : mix) peak = std::max(peak, s < 0 ? -s : s);

    constexpr std::uint32_t kHeaderBytes = 56;
    constexpr std::uint32_t kPcm = 1, kChannels = 1, kBytesPerSample = 2;
    const std::uint32_t dataBytes = kSamples * kBytesPerSample;
    std::string out = "RIFF";
    putLE(out, kHeaderBytes - 8 + dataBytes, 4);
    out += "WAVEfmt ";
    putLE(out, 16, 4);
    putLE(out, kPcm, 2);
    putLE(out, kChannels, 2);
    putLE(out, kRate, 4);
    putLE(out, kRate * kBytesPerSample, 4);
    putLE(out, kBytesPerSample, 2);
    putLE(out, 8 * kBytesPerSample, 2);
    out += "fact";
    putLE(out, 4, 4);
    putLE(out, kSamples, 4);
    out += "data";
    putLE(out, dataBytes, 4);
    for (const std::int64_t s : mix) {
        const std::int64_t scaled = std::clamp<std::int64_t>(s * kPeak / peak, -32768, 32767);
        putLE(out, static_cast<std::uint32_t>(scaled) & 0xFFFFu, 2);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << (argc > 0 ? argv[0] : "make_sound") << " OUTPUT.wav\n";
        return 2;
    }
    const std::string bytes = encodeWav(render());
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file) {
        std::cerr << "make_sound: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
