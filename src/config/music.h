// The audio-CD discovery and the default-song writer, shared by the configuration dialog
// and the saver window: each calls them with its own flag and its own sound-file field,
// and nothing else differs between their copies.
#pragma once

#include <cstdint>
#include <string>

namespace quba {
class TVolumeControl;
}

namespace quba::savConf {

// The volume device of the sound kind (Globals::SoundKind, set by RightStr): "WAV" puts
// `vol` on the wave-out device, "MID" on the MIDI-out device, and then writes its volume;
// any other kind changes nothing.
void ApplyVolumeOfKind(TVolumeControl& vol);

// Scans drives a: to z: for a CD-ROM drive holding an audio CD. `flag` is set false
// first and true when one is found; then Globals::CDDrive is its lower-case letter and a
// colon ("e:"). When none is found CDDrive is left as it was.
void CheckForAvailableCDROMS(bool& flag);

// True (all 32 bits set) when drive `letter` is a CD-ROM drive whose volume label is
// exactly "Audio CD"; 0 otherwise. The letter's case is kept.
std::int32_t IsAudioCD(char letter);

// The default song's file: Globals::WindowsDir + "/tmp.mid".
std::string DefaultSongPath();

// Sets `sound_file` to DefaultSongPath(), then writes the RT_RCDATA resource "Puttin"
// there byte for byte. A missing resource writes nothing; a file that cannot be created
// raises EFOpenError "Cannot create file <path>".
void Sucksnd(std::string& sound_file);

}  // namespace quba::savConf
