#include "platform/Sound.h"
#include "platform/linux/WaveResources.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <pulse/simple.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

namespace {

// Half a second of sound queued ahead: the wave plays whole on a busy machine, and the short
// sound is queued in one or two writes.
constexpr unsigned LatencyUs = 500000;

struct TWave {
    unsigned Channels = 0;
    unsigned Rate = 0;
    std::span<const unsigned char> Samples;
};

std::uint32_t ReadLittleEndian(std::span<const unsigned char> bytes, std::size_t at, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t n = size; n-- > 0;) value = value << 8 | bytes[at + n];
    return value;
}

// Accepts 16-bit PCM, the only form the program carries; anything else plays as silence.
std::optional<TWave> ParseWave(std::span<const unsigned char> file) {
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
        return std::nullopt;
    }
    TWave wave;
    bool pcm16 = false;
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const std::size_t size = ReadLittleEndian(file, at + 4, 4);
        const std::size_t body = at + 8;
        if (size > file.size() - body) return std::nullopt;
        if (std::memcmp(file.data() + at, "fmt ", 4) == 0 && size >= 16) {
            pcm16 = ReadLittleEndian(file, body, 2) == 1 && ReadLittleEndian(file, body + 14, 2) == 16;
            wave.Channels = ReadLittleEndian(file, body + 2, 2);
            wave.Rate = ReadLittleEndian(file, body + 4, 4);
        } else if (std::memcmp(file.data() + at, "data", 4) == 0) {
            wave.Samples = file.subspan(body, size);
        }
        at = body + size + (size & 1);
    }
    if (!pcm16 || wave.Channels == 0 || wave.Rate == 0 || wave.Samples.empty()) return std::nullopt;
    return wave;
}

// The desktop's sound server (PipeWire's or PulseAudio's), where the session runs one, plays
// through the output the user chose; ALSA's default device reaches it only where the server's
// ALSA plugin is installed, which KDE's desktop, for one, is not. Its client library is on every
// desktop that runs such a server, and looked for only then, so the program needs it nowhere.
bool PlayThroughSoundServer(const TWave& wave) {
    // Without a server's socket the library would try to start a server of its own.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat serverSocket{};
    if (!std::getenv("PULSE_SERVER") && !(runtime && stat((std::string(runtime) + "/pulse/native").c_str(), &serverSocket) == 0)) {
        return false;
    }
    if (wave.Channels > PA_CHANNELS_MAX) return false;
    void* library = dlopen("libpulse-simple.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) return false;
    const auto newStream = reinterpret_cast<decltype(&pa_simple_new)>(dlsym(library, "pa_simple_new"));
    const auto writeStream = reinterpret_cast<decltype(&pa_simple_write)>(dlsym(library, "pa_simple_write"));
    const auto drainStream = reinterpret_cast<decltype(&pa_simple_drain)>(dlsym(library, "pa_simple_drain"));
    const auto freeStream = reinterpret_cast<decltype(&pa_simple_free)>(dlsym(library, "pa_simple_free"));
    if (!newStream || !writeStream || !drainStream || !freeStream) return false;
    const pa_sample_spec format{PA_SAMPLE_S16LE, wave.Rate, static_cast<std::uint8_t>(wave.Channels)};
    pa_simple* stream = newStream(nullptr, "Grelin", PA_STREAM_PLAYBACK, nullptr, "Explosion", &format, nullptr, nullptr, nullptr);
    if (!stream) return false;
    if (writeStream(stream, wave.Samples.data(), wave.Samples.size(), nullptr) == 0) drainStream(stream, nullptr);
    freeStream(stream);
    return true;
}

void PlayThroughAlsa(const TWave& wave) {
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0) return;
    if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, wave.Channels, wave.Rate, 1,
                           LatencyUs) == 0) {
        const std::size_t frameBytes = 2u * wave.Channels;
        snd_pcm_uframes_t frames = wave.Samples.size() / frameBytes;
        const unsigned char* at = wave.Samples.data();
        while (frames > 0) {
            snd_pcm_sframes_t written = snd_pcm_writei(pcm, at, frames);
            if (written < 0) written = snd_pcm_recover(pcm, static_cast<int>(written), 1);
            if (written < 0) break;
            frames -= static_cast<snd_pcm_uframes_t>(written);
            at += static_cast<std::size_t>(written) * frameBytes;
        }
        snd_pcm_drain(pcm);
    }
    snd_pcm_close(pcm);
}

void Play(TWave wave) {
    if (!PlayThroughSoundServer(wave)) PlayThroughAlsa(wave);
}

// A desktop without sound is no error: alsa-lib must not write to the terminal about it.
void Quiet(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void PlayWaveResource(const char* name) {
    std::optional<TWave> wave = ParseWave(FindWaveResource(name));
    if (!wave) return;
    snd_lib_error_set_handler(Quiet);
    // Opening and feeding the device can take a while; the message loop must not wait for it.
    try {
        std::thread(Play, *wave).detach();
    } catch (const std::system_error&) {
        // No thread to play it on: silence, like no device.
    }
}
