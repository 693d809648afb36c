// A secret the user typed (a password): a string whose bytes are overwritten with zeros
// before its memory goes. Shared by the program's prompt and the password modules.
#pragma once

#include <string.h>

#include <cstddef>
#include <string>

namespace quba {

class SecretText {
 public:
  SecretText() = default;
  SecretText(const char* text, std::size_t size) {
    text_.reserve(size + 1);  // one buffer, never reallocated, so no copy is left behind
    text_.assign(text, size);
  }
  ~SecretText() { Wipe(); }
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  // Copies, then wipes the source: moving a short string copies its bytes out of the
  // object and leaves them behind in the source's inline buffer.
  SecretText(SecretText&& other) noexcept : SecretText(other.text_.data(), other.text_.size()) {
    other.Wipe();
  }
  const std::string& str() const { return text_; }
  void Wipe() {
    if (!text_.empty()) ::explicit_bzero(text_.data(), text_.size());
    text_.clear();
  }

 private:
  std::string text_;
};

}  // namespace quba
