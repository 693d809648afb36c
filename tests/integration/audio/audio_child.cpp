// A second program using the audio layer, for tests that need another process:
//   audio_child set-volumes   sets the wave-out word to 0x61006100 and CD audio to 0x00FF00FF
//   audio_child play-and-exit starts ten seconds of sound and returns from main at once
//   audio_child open-and-wait opens the output, prints "open", then sleeps for a minute
// Exit status 0 when every call succeeded.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "system/audio/mmsystem.h"

using namespace quba;

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  if (std::strcmp(argv[1], "set-volumes") == 0) {
    const bool ok = waveOutSetVolume(reinterpret_cast<HWAVEOUT>(0), 0x61006100) == MMSYSERR_NOERROR &&
                    auxSetVolume(AUX_CDAUDIO, 0x00FF00FF) == MMSYSERR_NOERROR;
    return ok ? 0 : 1;
  }
  if (std::strcmp(argv[1], "play-and-exit") == 0) {
    WAVEFORMATEX f{WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
    HWAVEOUT h = nullptr;
    if (waveOutOpen(&h, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) return 1;
    // A queued buffer must stay valid until it comes back; at program end that is when the
    // layer's exit handler hands it back, after the destructors of later statics ran. So
    // this one lives on the heap for good.
    static auto* data = new std::vector<short>(2 * 441000, 1000);
    static auto* header = new WAVEHDR{};
    header->lpData = reinterpret_cast<char*>(data->data());
    header->dwBufferLength = DWORD(data->size() * sizeof(short));
    if (waveOutPrepareHeader(h, header, sizeof *header) != MMSYSERR_NOERROR) return 1;
    if (waveOutWrite(h, header, sizeof *header) != MMSYSERR_NOERROR) return 1;
    return 0;  // still playing: the layer stops the sound at program end
  }
  if (std::strcmp(argv[1], "open-and-wait") == 0) {
    WAVEFORMATEX f{WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
    HWAVEOUT h = nullptr;
    if (waveOutOpen(&h, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) return 1;
    std::printf("open\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::minutes(1));
    return 0;
  }
  return 2;
}
