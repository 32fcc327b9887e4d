// Plays a WAV file (16-bit PCM or 32-bit float, at the server's rate) once into the given JACK ports
// and exits when it has been played. The server is the one JACK_DEFAULT_SERVER names.
//   qm_jack_file_player FILE CLIENT_NAME DESTINATION_PORT...
// Channel i of the file goes to destination i; a mono file feeds every destination.
#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Samples are stored frame by frame: channel c of frame f sits at f * channels + c. Six samples in
// two channels make three frames. Without channels frames() gives 0, which main treats as an
// unreadable file.
struct Audio
{
    int channels = 0;
    unsigned rate = 0;
    std::vector<float> interleaved;
    size_t frames() const { return channels > 0 ? interleaved.size() / (size_t)channels : 0; }
};

// Goes from the highest byte down, so the result does not depend on the machine's byte order:
// bytes 01 02 give 0x0201. At most four bytes fit the result.
uint32_t readLe (const unsigned char* p, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// Walks the RIFF chunks until the first "data" chunk. "fmt " has to come before it, since the
// channel count, format and bit depth decide how the samples are decoded. On false, audio may be
// partly filled.
bool readWav (const std::string& path, Audio& audio)
{
    std::ifstream in (path, std::ios::binary);
    const std::vector<unsigned char> data ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    if (data.size() < 12 || std::memcmp (data.data(), "RIFF", 4) != 0 || std::memcmp (data.data() + 8, "WAVE", 4) != 0)
        return false;

    int format = 0, bits = 0;
    for (size_t pos = 12; pos + 8 <= data.size();)
    {
        const auto size = readLe (&data[pos + 4], 4);
        const auto body = pos + 8;
        // The reads inside a chunk rely on this: a chunk that claims more bytes than the file
        // holds ends the parse.
        if (body + size > data.size())
            return false;

        if (std::memcmp (&data[pos], "fmt ", 4) == 0 && size >= 16)
        {
            format = (int)readLe (&data[body], 2);
            audio.channels = (int)readLe (&data[body + 2], 2);
            audio.rate = readLe (&data[body + 4], 4);
            bits = (int)readLe (&data[body + 14], 2);
            // 0xFFFE marks the extensible WAV format, whose real format code opens the sub-format
            // field at byte 24; hence the 26 bytes required.
            if (format == 0xFFFE && size >= 26)
                format = (int)readLe (&data[body + 24], 2);
        }
        else if (std::memcmp (&data[pos], "data", 4) == 0 && audio.channels > 0)
        {
            // The cast through int16_t restores the sign: 0x8000 becomes -1.0 and 0x7FFF just
            // under 1.0.
            if (format == 1 && bits == 16)
                for (size_t i = body; i + 2 <= body + size; i += 2)
                    audio.interleaved.push_back ((float)(int16_t)readLe (&data[i], 2) / 32768.0f);
            else if (format == 3 && bits == 32)
                for (size_t i = body; i + 4 <= body + size; i += 4)
                {
                    const auto bitsValue = readLe (&data[i], 4);
                    float v;
                    std::memcpy (&v, &bitsValue, 4);
                    audio.interleaved.push_back (v);
                }
            else
                return false;
            return true;
        }
        // RIFF pads chunks of odd size by one byte: a body of 5 bytes moves pos on by 14.
        pos = body + size + (size & 1);
    }
    return false;
}

// Shared by main and the JACK callback without a lock. audio and ports are complete before the
// client is activated, started goes from main to the callback, finished comes back, and position
// belongs to the callback.
struct Player
{
    Audio audio;
    std::vector<jack_port_t*> ports;
    std::atomic<bool> started{ false };
    std::atomic<bool> finished{ false };
    size_t position = 0;
};

int process (jack_nframes_t frames, void* arg)
{
    auto& player = *static_cast<Player*> (arg);
    const auto total = player.audio.frames();
    // Read once: the file starts on a period boundary, never part-way through one.
    const bool started = player.started;

    for (size_t p = 0; p < player.ports.size(); ++p)
    {
        auto* out = static_cast<float*> (jack_port_get_buffer (player.ports[p], frames));
        // Wraps round the file's channels: mono gives 0 for each port, stereo on three ports gives
        // 0, 1, 0.
        const auto channel = (int)p % player.audio.channels;
        for (jack_nframes_t i = 0; i < frames; ++i)
        {
            const auto frame = player.position + i;
            out[i] = started && frame < total
                         ? player.audio.interleaved[frame * (size_t)player.audio.channels + (size_t)channel]
                         : 0.0f;
        }
    }

    // The position moves once per period, after all ports are filled, so they play the same
    // frames. 20480 frames at a period of 1024 finish in the 20th callback.
    if (started)
    {
        player.position += frames;
        if (player.position >= total)
            player.finished = true;
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf (stderr, "usage: %s FILE CLIENT_NAME DESTINATION_PORT...\n", argv[0]);
        return 2;
    }

    Player player;
    if (! readWav (argv[1], player.audio) || player.audio.frames() == 0)
    {
        std::fprintf (stderr, "cannot read %s (16-bit PCM or 32-bit float WAV)\n", argv[1]);
        return 1;
    }

    jack_status_t status;
    auto* client = jack_client_open (argv[2], JackNoStartServer, &status);
    if (client == nullptr)
    {
        std::fprintf (stderr, "cannot reach the JACK server (status 0x%x)\n", (unsigned)status);
        return 1;
    }

    // Nothing here resamples, so a file at another rate would play at the wrong pitch and speed.
    if (jack_get_sample_rate (client) != player.audio.rate)
    {
        std::fprintf (stderr, "file rate %u differs from the server's %u\n", player.audio.rate,
                      (unsigned)jack_get_sample_rate (client));
        jack_client_close (client);
        return 1;
    }

    for (int i = 3; i < argc; ++i)
        player.ports.push_back (jack_port_register (client, ("out_" + std::to_string (i - 2)).c_str(),
                                                    JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));

    // The callback is set before activation, and the connections follow it because JACK connects
    // only ports of an active client.
    jack_set_process_callback (client, process, &player);
    if (jack_activate (client) != 0)
    {
        jack_client_close (client);
        return 1;
    }

    bool connected = true;
    for (int i = 3; i < argc; ++i)
    {
        bool done = false;
        // The destination may belong to a program still starting up: 200 attempts 50 ms apart give
        // it about ten seconds.
        for (int attempt = 0; attempt < 200 && ! done; ++attempt)
        {
            done = jack_connect (client, jack_port_name (player.ports[(size_t)(i - 3)]), argv[i]) == 0;
            if (! done)
                std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }
        if (! done)
        {
            std::fprintf (stderr, "cannot connect to %s\n", argv[i]);
            connected = false;
        }
    }

    if (connected)
    {
        // Set after the last connection is made, so no destination misses the start of the file.
        player.started = true;
        // The file's length in whole seconds plus ten; this ends the wait should the server stop
        // calling back.
        const auto limit = std::chrono::steady_clock::now() +
                           std::chrono::seconds (10 + (long)(player.audio.frames() / player.audio.rate));
        while (! player.finished && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    // Stops the callback before player, which it points to, goes out of scope.
    jack_deactivate (client);
    jack_client_close (client);
    return connected && player.finished ? 0 : 1;
}
