// TAudioPlay: streaming a range of an AVI sound stream through the wave-out device.
#include "aviplay/aviplay_audio.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "aviplay/avifile/avifile.h"
#include "system/audio/mmsystem.h"

namespace quba {
namespace {

// The header's size as every wave-out call takes it.
constexpr UINT kHeaderSize = sizeof(WAVEHDR);

std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_allocated{0};

}  // namespace

std::int64_t TAudioPlay::LiveBuffers() { return g_live.load(); }
std::int64_t TAudioPlay::BuffersAllocated() { return g_allocated.load(); }

TAudioPlay::~TAudioPlay() {
  Close();
  // Close's reset has handed every queued block back; their MM_WOM_DONE messages go to a
  // window that goes with the player, so they are freed here. A block the device still
  // holds (a reset that could not reach it) stays: the device may still read it.
  for (WAVEHDR* h : std::vector<WAVEHDR*>(FBlocks)) {
    if (!(std::atomic_ref<DWORD>(h->dwFlags).load() & WHDR_INQUEUE)) FreeBlock(h);
  }
}

WAVEHDR* TAudioPlay::NewBlock() {
  void* block = std::malloc(sizeof(WAVEHDR) + std::size_t(FBufferSize));
  if (!block) return nullptr;
  auto* h = static_cast<WAVEHDR*>(block);
  std::memset(h, 0, sizeof(WAVEHDR));
  h->lpData = static_cast<char*>(block) + sizeof(WAVEHDR);
  h->dwBufferLength = DWORD(FBufferSize);
  h->dwUser = DWORD_PTR(this);
  h->dwFlags = WHDR_DONE;
  FBlocks.push_back(h);
  ++g_live;
  ++g_allocated;
  return h;
}

void TAudioPlay::FreeBlock(WAVEHDR* Header) {
  auto it = std::find(FBlocks.begin(), FBlocks.end(), Header);
  if (it == FBlocks.end()) return;
  FBlocks.erase(it);
  std::free(Header);
  --g_live;
}

bool TAudioPlay::PlaySamples(HWND Wnd, AviStreamHandle* Stream, std::int32_t FromSample,
                             std::int32_t ToSample) {
  if (FPlaying) Close();
  if (FromSample < 0) FromSample = AVIStreamStart(Stream);
  if (ToSample < 0) ToSample = AVIStreamStart(Stream) + AVIStreamLength(Stream);
  if (ToSample <= FromSample) return false;
  if (!OpenDevice(Wnd, Stream)) return false;

  waveOutPause(FWaveOut);  // the first buffers are all queued before output begins
  FNextSample = FromSample;
  FEndSample = ToSample;
  FPlaying = true;
  for (int i = 0; i < kQueuedBuffers; ++i) QueueBuffer();
  waveOutRestart(FWaveOut);
  return true;
}

void TAudioPlay::Close() {
  if (!FWaveOut) return;
  FPlaying = false;
  waveOutReset(FWaveOut);  // every queued buffer comes back as MM_WOM_DONE
  waveOutClose(FWaveOut);
  FWaveOut = nullptr;
}

void TAudioPlay::BufferDone(WAVEHDR* Header) {
  // Only blocks of this player, each once.
  if (!Header || std::find(FBlocks.begin(), FBlocks.end(), Header) == FBlocks.end()) return;
  // Against the current device, or none after a close: freed all the same.
  waveOutUnprepareHeader(FWaveOut, Header, kHeaderSize);
  FreeBlock(Header);
  if (FPlaying) QueueBuffer();
}

bool TAudioPlay::OpenDevice(HWND Wnd, AviStreamHandle* Stream) {
  FStream = Stream;
  AVISTREAMINFOA info{};
  AVIStreamInfo(FStream, &info, sizeof info);
  FSampleSize = std::int32_t(info.dwSampleSize);
  if (FSampleSize <= 0) return false;  // variable-size sound cannot be streamed this way
  FBufferSize = std::max(FSampleSize, kMinBufferSize);

  LONG formatSize = 0;
  AVIStreamReadFormat(FStream, 0, nullptr, &formatSize);
  if (formatSize <= 0) return false;
  // At least a whole WAVEFORMATEX, zero-filled, so a short PCM format reads cbSize 0.
  std::vector<BYTE> format(std::max<std::size_t>(std::size_t(formatSize), sizeof(WAVEFORMATEX)),
                           0);
  AVIStreamReadFormat(FStream, 0, format.data(), &formatSize);

  sndPlaySoundA(nullptr, 0);  // a simple sound still playing lets go of the device
  HWAVEOUT device = nullptr;
  const MMRESULT r =
      waveOutOpen(&device, WAVE_MAPPER, reinterpret_cast<const WAVEFORMATEX*>(format.data()),
                  DWORD_PTR(Wnd), 0, CALLBACK_WINDOW);
  FWaveOut = r == MMSYSERR_NOERROR ? device : nullptr;
  return FWaveOut != nullptr;
}

bool TAudioPlay::QueueBuffer() {
  WAVEHDR* h = NewBlock();
  if (!h) return false;
  if (waveOutPrepareHeader(FWaveOut, h, kHeaderSize) != MMSYSERR_NOERROR) {
    FreeBlock(h);
    return false;
  }
  const std::int32_t n = std::min(FEndSample - FNextSample, FBufferSize / FSampleSize);
  bool written = false;
  if (n > 0) {
    LONG bytes = 0, samples = 0;
    AVIStreamRead(FStream, FNextSample, n, h->lpData, FBufferSize, &bytes, &samples);
    h->dwBufferLength = DWORD(std::max<LONG>(bytes, 0));
    if (samples == n) {
      FNextSample += n;
      written = waveOutWrite(FWaveOut, h, kHeaderSize) == MMSYSERR_NOERROR;
    }
  }
  if (!written) {
    waveOutUnprepareHeader(FWaveOut, h, kHeaderSize);
    FreeBlock(h);
  }
  FPlaying = true;
  return true;
}

}  // namespace quba
