// No sound card: a thread pulls the mixer one block at a time on absolute deadlines, so the
// stream's clock runs at real time, and throws the samples away.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "system/audio/output.h"

namespace quba::audio {
namespace {

class NullOutput final : public Output {
 public:
  ~NullOutput() override { close(); }

  bool open(Render render, std::string&) override {
    render_ = std::move(render);
    running_ = true;
    thread_ = std::thread([this] { run(); });
    return true;
  }

  void close() override {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run() {
    using clock = std::chrono::steady_clock;
    std::vector<float> block(static_cast<size_t>(kOutputBlockFrames) * kOutputChannels);
    const auto period = std::chrono::duration_cast<clock::duration>(
        std::chrono::duration<double>(double(kOutputBlockFrames) / kOutputRate));
    auto deadline = clock::now();
    while (running_) {
      render_(block.data(), kOutputBlockFrames);
      deadline += period;
      std::this_thread::sleep_until(deadline);
    }
  }

  Render render_;
  std::atomic<bool> running_{false};
  std::thread thread_;
};

}  // namespace

std::unique_ptr<Output> make_null_output() { return std::make_unique<NullOutput>(); }

}  // namespace quba::audio
