// TAudioPlay. Sound track: not yet playing -- streaming through the wave-out device is the
// next piece of work; until then no device is opened and the player runs silently. Each
// body below says what it leaves out.
#include "aviplay/aviplay_audio.h"

namespace quba {

TAudioPlay::~TAudioPlay() { Close(); }

bool TAudioPlay::PlaySamples(HWND Wnd, AviStreamHandle* Stream, std::int32_t FromSample,
                             std::int32_t ToSample) {
  if (FPlaying) Close();
  // Sound track: not yet playing. No device is opened, so nothing starts.
  return false;
}

void TAudioPlay::Close() {
  if (!FWaveOut) return;  // never opened while the sound track is not playing
  FPlaying = false;
  FWaveOut = nullptr;
}

void TAudioPlay::BufferDone(WAVEHDR* Header) {
  // Sound track: not yet playing. No buffer is ever written, so none comes back.
}

bool TAudioPlay::OpenDevice(HWND Wnd, AviStreamHandle* Stream) {
  FStream = Stream;
  // Sound track: not yet playing. The wave-out device is not opened.
  return false;
}

bool TAudioPlay::QueueBuffer() {
  // Sound track: not yet playing. Nothing is queued.
  return false;
}

}  // namespace quba
