/*
 * Keeps one process-wide poster behind a mutex. post_window_message() copies the shared pointer
 * under the lock but calls through it after unlocking, so a poster may post again or be replaced
 * meanwhile, and the copy keeps it alive until the call returns.
 */
#include "system/base/message_poster.h"

#include <memory>
#include <mutex>

namespace quba {
namespace {

std::mutex& poster_mutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<MessagePoster>& poster_slot() {
  static std::shared_ptr<MessagePoster> slot;
  return slot;
}

}  // namespace

void set_message_poster(MessagePoster poster) {
  std::lock_guard lock(poster_mutex());
  poster_slot() = poster ? std::make_shared<MessagePoster>(std::move(poster)) : nullptr;
}

bool post_window_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  std::shared_ptr<MessagePoster> poster;
  {
    std::lock_guard lock(poster_mutex());
    poster = poster_slot();
  }
  return poster && (*poster)(window, message, wparam, lparam);
}

}  // namespace quba
