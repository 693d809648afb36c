// The simple sound call for the sound-track tests, in a file of its own: the audio
// layer's header cannot be included beside the framework's message header.
#pragma once

#include <string>

namespace quba::test {

// Plays the WAV file in a loop through the simple sound call; false when it cannot.
bool StartLoopingSimpleSound(const std::string& path);

}  // namespace quba::test
