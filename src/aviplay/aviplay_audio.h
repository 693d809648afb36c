// TAudioPlay: the player's sound-track player. It plays a range of samples of an AVI
// sound stream through the wave-out device, in buffers refilled as the device hands them
// back (MM_WOM_DONE to the player's window). TDCAVIPlay owns one in FAudio and drives it
// through StartSound.
//
// Buffers. Each buffer is one allocated block: the WAVEHDR first, the data area right
// behind it, so the header and its samples come and go together. The block is
// sizeof(WAVEHDR) + FBufferSize bytes (48 + 2048 on a 64-bit build, 32 + 2048 on a 32-bit
// one). Eight are queued, with output paused, before the sound starts; from then on every
// buffer the device hands back is freed and, while a range plays, replaced by the next
// one. A buffer that would get no samples (the range is exhausted, or the stream gave
// fewer than asked) is freed at once instead of being written.
//
// Stopping. Close resets the device, which hands every queued buffer back, and closes
// it; those buffers arrive later as MM_WOM_DONE and are freed without a refill. The
// player keeps a list of the blocks it has out, so that a block handed back twice, or a
// header that is not one of its own, is ignored, and so that the blocks whose messages
// can no longer arrive (the player's window goes with it) are freed by the destructor.
//
// Only forward declarations here, so that every file of the unit can include this header
// whatever else it includes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/classes.h"
#include "system/base/wintypes.h"

namespace quba {

struct AviStreamHandle;
struct WAVEHDR;
struct HWAVEOUT__;

class TAudioPlay : public TObject {
 public:
  // Buffers queued before output starts.
  static constexpr int kQueuedBuffers = 8;
  // Bytes of sound per buffer at least (more when one sample is larger).
  static constexpr std::int32_t kMinBufferSize = 2048;

  std::string ClassName() const override { return "TAudioPlay"; }
  ~TAudioPlay() override;  // Close, then the blocks still out go

  // Plays samples FromSample .. ToSample - 1 of Stream (below 0: the stream's first
  // position, its end), notifying Wnd of finished buffers. True when playing started.
  bool PlaySamples(HWND Wnd, AviStreamHandle* Stream, std::int32_t FromSample,
                   std::int32_t ToSample);
  // Stops at once; buffers still queued come back later and are freed without refilling.
  void Close();
  // A buffer handed back by the device (the lParam of MM_WOM_DONE).
  void BufferDone(WAVEHDR* Header);

  bool Playing() const { return FPlaying; }
  bool DeviceOpen() const { return FWaveOut != nullptr; }
  std::int32_t BufferSize() const { return FBufferSize; }
  std::int32_t NextSample() const { return FNextSample; }
  // Blocks of this player not yet handed back and freed.
  std::size_t BuffersOut() const { return FBlocks.size(); }
  // Blocks of every player alive right now, and allocated since the program started.
  static std::int64_t LiveBuffers();
  static std::int64_t BuffersAllocated();

 protected:
  bool OpenDevice(HWND Wnd, AviStreamHandle* Stream);
  bool QueueBuffer();

 private:
  WAVEHDR* NewBlock();
  void FreeBlock(WAVEHDR* Header);

  std::int32_t FBufferSize = 0;        // bytes of sound per buffer
  AviStreamHandle* FStream = nullptr;  // not owned
  std::int32_t FSampleSize = 0;        // bytes per sample
  std::int32_t FEndSample = 0;         // first sample after the range
  bool FPlaying = false;               // finished buffers are refilled
  HWAVEOUT__* FWaveOut = nullptr;      // the open device, nil when closed
  std::int32_t FNextSample = 0;        // next sample to read
  std::vector<WAVEHDR*> FBlocks;       // blocks allocated and not yet freed
};

}  // namespace quba
