// The sound card through SDL2's audio subsystem only (no video): one device opened at
// 44.1 kHz stereo float; SDL converts when the driver wants another format.
#include <SDL.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "system/audio/output.h"

#ifdef QUBA_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

namespace quba::audio {
namespace {

// Quitting SDL's audio after a device failed to open waits for the backend's hot-plug
// thread (ALSA's sleeps 100 ms between looks), so it is done on a thread of its own: the
// caller goes on with the null output at once. The next open, and the program's end, wait
// for it first, so SDL's audio is never started and quit at the same time.
std::mutex g_quit_mutex;
std::thread* g_quitter = nullptr;

void join_quitter() {
  std::lock_guard lock(g_quit_mutex);
  if (g_quitter && g_quitter->joinable()) g_quitter->join();
}

void quit_in_background() {
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit(&join_quitter); });
  join_quitter();
  std::lock_guard lock(g_quit_mutex);
  delete g_quitter;
  g_quitter = new std::thread([] { SDL_QuitSubSystem(SDL_INIT_AUDIO); });
}

#ifdef QUBA_HAVE_ALSA
// On a machine without a sound card ALSA explains at length why it has none; SDL's own
// reason is the one line we report.
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}
#endif

// SDL's drivers in its own order of trying, without PulseAudio and without those it tries
// only when asked by name (a file, nothing): the same choice SDL makes when no PulseAudio
// server answers, without the time that asking takes.
std::string DriversWithoutPulse() {
  std::string list;
  for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i) {
    const std::string name = SDL_GetAudioDriver(i);
    if (name == "pulseaudio" || name == "disk" || name == "dummy") continue;
    if (!list.empty()) list += ',';
    list += name;
  }
  return list;
}

class SdlOutput final : public Output {
 public:
  explicit SdlOutput(bool skip_pulse) : skip_pulse_(skip_pulse) {}
  ~SdlOutput() override { close(); }

  bool open(Render render, std::string& error) override {
#ifdef QUBA_HAVE_ALSA
    snd_lib_error_set_handler(&quiet_alsa);
#endif
    // SDL's audio brings up its event subsystem, which would take over SIGINT and SIGTERM
    // and turn them into quit events nobody reads: the program must still end on a kill.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    join_quitter();
    // SDL_AUDIODRIVER from the environment wins over the hint.
    const char* asked = std::getenv("SDL_AUDIODRIVER");
    if (skip_pulse_ && !(asked && *asked))
      SDL_SetHint(SDL_HINT_AUDIODRIVER, DriversWithoutPulse().c_str());
    else
      SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      error = SDL_GetError();
      return false;
    }
    subsystem_ = true;
    render_ = std::move(render);
    SDL_AudioSpec want{};
    want.freq = kOutputRate;
    want.format = AUDIO_F32SYS;
    want.channels = kOutputChannels;
    want.samples = kOutputBlockFrames;
    want.callback = &SdlOutput::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
      error = SDL_GetError();
      subsystem_ = false;
      quit_in_background();
      return false;
    }
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }

  void close() override {
    if (device_ != 0) {
      SDL_CloseAudioDevice(device_);  // joins the audio thread
      device_ = 0;
    }
    if (subsystem_) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      subsystem_ = false;
    }
  }

 private:
  static void SDLCALL callback(void* self, Uint8* stream, int len) {
    auto* out = static_cast<SdlOutput*>(self);
    out->render_(reinterpret_cast<float*>(stream),
                 len / static_cast<int>(sizeof(float) * kOutputChannels));
  }

  bool skip_pulse_;
  Render render_;
  SDL_AudioDeviceID device_ = 0;
  bool subsystem_ = false;
};

}  // namespace

std::unique_ptr<Output> make_sdl_output(bool skip_pulse) { return std::make_unique<SdlOutput>(skip_pulse); }

}  // namespace quba::audio
