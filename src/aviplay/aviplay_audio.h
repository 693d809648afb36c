// TAudioPlay: the player's sound-track player. It plays a range of samples of an AVI
// sound stream through the wave-out device, in buffers refilled as the device hands them
// back (MM_WOM_DONE to the player's window). TDCAVIPlay owns one in FAudio and drives it
// through StartSound.
//
// Sound track: not yet playing. The interface below is complete, but the bodies do not
// open a device yet: PlaySamples and OpenDevice return False, QueueBuffer queues nothing,
// Close and BufferDone have nothing to release. The player runs silently meanwhile.
//
// Only forward declarations here, so that every file of the unit can include this header
// whatever else it includes.
#pragma once

#include <cstdint>

#include "framework/classes.h"
#include "system/base/wintypes.h"

namespace quba {

struct AviStreamHandle;
struct WAVEHDR;
struct HWAVEOUT__;

class TAudioPlay : public TObject {
 public:
  std::string ClassName() const override { return "TAudioPlay"; }
  ~TAudioPlay() override;  // Close, then the object goes

  // Plays samples FromSample .. ToSample - 1 of Stream (below 0: the stream's first
  // position, its end), notifying Wnd of finished buffers. True when playing started.
  bool PlaySamples(HWND Wnd, AviStreamHandle* Stream, std::int32_t FromSample,
                   std::int32_t ToSample);
  // Stops at once; buffers still queued come back later and are freed without refilling.
  void Close();
  // A buffer handed back by the device (the lParam of MM_WOM_DONE).
  void BufferDone(WAVEHDR* Header);

  bool Playing() const { return FPlaying; }

 protected:
  bool OpenDevice(HWND Wnd, AviStreamHandle* Stream);
  bool QueueBuffer();

 private:
  std::int32_t FBufferSize = 0;        // bytes of sound per buffer
  AviStreamHandle* FStream = nullptr;  // not owned
  std::int32_t FSampleSize = 0;        // bytes per sample
  std::int32_t FEndSample = 0;         // first sample after the range
  bool FPlaying = false;               // finished buffers are refilled
  HWAVEOUT__* FWaveOut = nullptr;      // the open device, nil when closed
  std::int32_t FNextSample = 0;        // next sample to read
};

}  // namespace quba
