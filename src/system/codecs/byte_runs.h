// Short runs of bytes for the frame decoders' run-length formats: a run or a literal of up
// to 32 bytes written as one byte-masked store (AVX-512 BW on 256-bit registers, which keep
// the core's clock), with no branch on its length; masked-off bytes are neither read nor
// written. Only where the CPU has the instructions (masked_byte_runs()).
#pragma once

#include <cstddef>
#include <cstdint>

namespace quba::codecs {

constexpr std::size_t kMaskedRunMax = 32;

// True when the CPU can run fill_masked and copy_masked.
bool masked_byte_runs();
// n bytes at d set to c, n <= kMaskedRunMax.
void fill_masked(std::uint8_t* d, std::size_t n, std::uint8_t c);
// n bytes from s to d, n <= kMaskedRunMax; reads no byte of s past n.
void copy_masked(std::uint8_t* d, const std::uint8_t* s, std::size_t n);

}  // namespace quba::codecs
