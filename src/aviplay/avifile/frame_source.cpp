#include "aviplay/avifile/frame_source.h"

#include <algorithm>
#include <cstring>

namespace quba::avi {

namespace {
constexpr std::size_t kHeader = sizeof(BITMAPINFOHEADER);
constexpr std::size_t kColours = 256;

// The header of an uncompressed DIB of w x h at `bits` bits (top-down when asked).
BITMAPINFOHEADER dib_header(std::int64_t w, std::int64_t h, int bits, bool top_down,
                            DWORD colours, const BITMAPINFOHEADER& source) {
  BITMAPINFOHEADER o{};
  o.biSize = kHeader;
  o.biWidth = LONG(w);
  o.biHeight = top_down ? -LONG(h) : LONG(h);
  o.biPlanes = 1;
  o.biBitCount = WORD(bits);
  o.biCompression = BI_RGB;
  // Fits a DWORD because create calls this only after checking the same product against
  // kMaxCanvasBytes.
  o.biSizeImage = DWORD(dib_stride(w, bits) * std::size_t(h));
  o.biXPelsPerMeter = source.biXPelsPerMeter;
  o.biYPelsPerMeter = source.biYPelsPerMeter;
  o.biClrUsed = colours;
  return o;
}

// A dropped frame: an empty chunk the file holds whole. It shows the picture before it.
bool dropped(const IndexEntry& e) { return e.size == 0 && !(e.flags & kCutShort); }
}  // namespace

std::unique_ptr<FrameSource> FrameSource::create(std::shared_ptr<const Container> container,
                                                 std::size_t stream,
                                                 const BITMAPINFOHEADER* wanted) {
  if (!container || stream >= container->streams().size()) return nullptr;
  const Stream& s = container->streams()[stream];
  if (!s.is_video() || s.format.size() < kHeader) return nullptr;
  BITMAPINFOHEADER bi;
  std::memcpy(&bi, s.format.data(), kHeader);
  if (bi.biSize < kHeader) return nullptr;
  std::int64_t w = bi.biWidth, h = bi.biHeight < 0 ? -std::int64_t(bi.biHeight) : bi.biHeight;
  if (w <= 0 || h <= 0 || w > kMaxDimension || h > kMaxDimension) return nullptr;
  if (std::uint64_t(w) * std::uint64_t(h) * 4 > kMaxFrameBytes) return nullptr;

  std::unique_ptr<FrameSource> fs(new FrameSource);
  // Codec set-up data follows the 40-byte header, whatever biSize says (a codec may count
  // its data in biSize, as huffyuv does).
  fs->decoder_ = create_decoder(
      bi, std::span<const std::uint8_t>(s.format.data() + kHeader, s.format.size() - kHeader));
  if (!fs->decoder_) return nullptr;
  fs->kind_ = fs->decoder_->kind();
  fs->keeps_ = fs->decoder_->lossy() || std::uint64_t(w) * std::uint64_t(h) >= kKeepMinPixels;
  const bool indexed = fs->kind_ == CanvasKind::Indexed8;
  const int bits = indexed ? 8 : 24;
  const std::size_t stride = dib_stride(w, bits);

  // The requested format: none (or the "best display format" marker 1), the native one,
  // or uncompressed 24/32 bits of the same size.
  if (wanted && reinterpret_cast<std::uintptr_t>(wanted) != 1) {
    std::int64_t ww = wanted->biWidth;
    std::int64_t wh = wanted->biHeight < 0 ? -std::int64_t(wanted->biHeight) : wanted->biHeight;
    if (wanted->biCompression != BI_RGB || (ww != 0 && ww != w) || (wh != 0 && wh != h))
      return nullptr;
    bool top_down = wanted->biHeight < 0;
    int wb = wanted->biBitCount;
    if (wb == bits && !top_down) {
      // the native format
    } else if (wb == 24 || wb == 32) {
      fs->out_bits_ = wb;
      fs->out_top_down_ = top_down;
      std::size_t out_stride = dib_stride(w, wb);
      fs->out_.assign(kHeader + out_stride * std::size_t(h), 0);
      BITMAPINFOHEADER o = dib_header(w, h, wb, top_down, 0, bi);
      std::memcpy(fs->out_.data(), &o, kHeader);
    } else {
      return nullptr;
    }
  }

  fs->container_ = std::move(container);
  fs->stream_ = &fs->container_->streams()[stream];
  const std::size_t table = indexed ? kColours * sizeof(RGBQUAD) : 0;
  fs->dib_.assign(kHeader + table + stride * std::size_t(h), 0);
  BITMAPINFOHEADER d = dib_header(w, h, bits, false, indexed ? DWORD(kColours) : 0, bi);
  std::memcpy(fs->dib_.data(), &d, kHeader);
  fs->canvas_ = {fs->dib_.data() + kHeader + table, int(w), int(h), stride};

  if (indexed && bi.biBitCount <= 8) {
    std::size_t count = bi.biClrUsed ? std::min<std::size_t>(bi.biClrUsed, kColours)
                                     : (std::size_t(1) << bi.biBitCount);
    const std::size_t offset = bi.biSize;
    std::size_t avail = s.format.size() > offset ? (s.format.size() - offset) / 4 : 0;
    count = std::min(count, avail);
    if (count) std::memcpy(fs->initial_palette_, s.format.data() + offset, count * sizeof(RGBQUAD));
    for (auto& q : fs->initial_palette_) q.rgbReserved = 0;
  }
  std::memcpy(fs->palette_, fs->initial_palette_, sizeof fs->palette_);
  for (std::size_t i = 0; i < s.entries.size(); ++i) {
    if (!dropped(s.entries[i])) fs->painted_.push_back(std::uint32_t(i));
    if (s.entries[i].flags & kKeyFrame) fs->keys_.push_back(std::uint32_t(i));
  }
  return fs;
}

void* FrameSource::get(std::int64_t pos) {
  const std::int64_t i = pos - std::int64_t(stream_->info.dwStart);
  // Exactly the positions the stream reports: its length may be less than its entries.
  if (i < 0 || i >= std::int64_t(stream_->info.dwLength)) return nullptr;
  if (auto it = kept_.find(std::size_t(i)); it != kept_.end()) return it->second.data();
  if (!bring_canvas_to(std::size_t(i))) return nullptr;
  if (kind_ == CanvasKind::Indexed8) {
    update_palette(std::size_t(i));
    // The table is fixed by how many changes it has taken: copied only when that differs.
    if (dib_palette_ != palette_applied_) {
      std::memcpy(dib_.data() + kHeader, palette_, sizeof palette_);
      dib_palette_ = palette_applied_;
    }
  }
  if (!out_bits_) return keep(std::size_t(i), dib_);
  convert_output();
  return keep(std::size_t(i), out_);
}

void* FrameSource::keep(std::size_t i, const std::vector<std::uint8_t>& dib) {
  if (!keeps_ || kept_bytes_ + dib.size() > kFrameCacheBytes)
    return const_cast<std::uint8_t*>(dib.data());
  kept_bytes_ += dib.size();
  return kept_.emplace(i, dib).first->second.data();
}

bool FrameSource::paint(std::size_t i) {
  const IndexEntry& e = stream_->entries[i];
  if (e.flags & kCutShort) return false;  // what arrived of it cannot be trusted
  // Uncompressed rows laid out as the canvas's are read into it, not through a copy.
  if (decoder_->stored_as_canvas(e.size, canvas_))
    return container_->source().read(e.offset, canvas_.bits,
                                     canvas_.stride * std::size_t(canvas_.height));
  const std::uint8_t* data = container_->source().view(e.offset, e.size, scratch_);
  return data && decoder_->decode(data, e.size, canvas_);
}

bool FrameSource::bring_canvas_to(std::size_t i) {
  const auto& entries = stream_->entries;
  if (decoder_->delays()) return bring_delayed_canvas_to(i);
  if (decoder_->intra_only()) {
    // A zero-length frame repeats the picture before it.
    auto it = std::upper_bound(painted_.begin(), painted_.end(), std::uint32_t(i));
    if (it == painted_.begin()) return false;
    const std::int64_t j = *std::prev(it);
    if (j == shown_) return true;
    shown_ = -1;
    if (!paint(std::size_t(j))) return false;
    shown_ = j;
    return true;
  }
  std::size_t from;
  if (shown_ >= 0 && std::size_t(shown_) <= i) {
    if (std::size_t(shown_) == i) return true;
    from = std::size_t(shown_) + 1;
  } else {
    auto it = std::upper_bound(keys_.begin(), keys_.end(), std::uint32_t(i));
    std::size_t k = it == keys_.begin() ? 0 : *std::prev(it);
    std::memset(canvas_.bits, 0, canvas_.stride * std::size_t(canvas_.height));
    decoder_->restart();
    from = k;
  }
  shown_ = -1;
  for (std::size_t m = from; m <= i; ++m) {
    if (!dropped(entries[m]) && !paint(m)) return false;
  }
  shown_ = std::int64_t(i);
  return true;
}

// Pictures are numbered in the order the decoder shows them, counting the frames that are
// not dropped: frame i shows picture q, the one of the last such frame at or before it.
// After a restart at a key frame the count starts again at the key frame's picture, known
// by its tag (the pictures a decoder gives before it, leading B-frames of an open group
// that cannot be decoded without the group before, are not of this pass; a key frame
// whose picture is lost leaves the count to start at the next one's).
//
// The number a key frame's picture has is the number of frames before it, plus those of
// its group shown before it (the leading B-frames of an open group). It is learnt whenever
// a pass that began at an earlier key frame reaches it: from the count when that pass
// began at a key frame whose number was known, else from the pictures with later tags
// that came out just before it, and the count then takes it. So a jump to a key frame not
// reached yet starts two key frames back at most (the first one's number may be off, the
// second one's is learnt), and every jump after it starts at its own key frame.
//
// Frames go in up to kMaxLead frames past the one wanted, and at the end of the stream
// the decoder gives what it held back.
bool FrameSource::bring_delayed_canvas_to(std::size_t i) {
  const auto& entries = stream_->entries;
  auto at = std::upper_bound(painted_.begin(), painted_.end(), std::uint32_t(i));
  if (at == painted_.begin()) return false;
  const std::int64_t q = std::prev(at) - painted_.begin();
  if (q == shown_ord_) return true;
  if (q >= lost_from_ && q < lost_to_) return false;  // lost with its key frame's picture
  const std::int64_t low = next_ord_ >= 0 ? next_ord_ - 1 : anchor_ord_;
  if (low < 0 || q < low) {
    // Back to the last key frame whose picture comes at or before picture q, or one or
    // two before it while their numbers are not known.
    auto k = std::upper_bound(keys_.begin(), keys_.end(), painted_[std::size_t(q)]);
    while (k != keys_.begin() && key_ordinal(*std::prev(k)) > q) --k;
    for (int back = 0; back < 2 && k != keys_.begin() && !key_known(*std::prev(k)) &&
                       std::prev(k) != keys_.begin();
         ++back)
      --k;
    anchor_key_ = k == keys_.begin() ? 0 : *std::prev(k);
    anchor_ord_ = key_ordinal(std::uint32_t(anchor_key_));
    if (anchor_ord_ > q) anchor_ord_ = 0;
    exact_ = k == keys_.begin() || key_known(std::uint32_t(anchor_key_));
    std::memset(canvas_.bits, 0, canvas_.stride * std::size_t(canvas_.height));
    decoder_->restart();
    fed_ = std::size_t(anchor_key_);
    finished_ = false;
    next_ord_ = current_ord_ = shown_ord_ = -1;
    lost_from_ = lost_to_ = 0;
    recent_.clear();
  }
  const std::size_t lead_end = std::min<std::size_t>(
      entries.size(), std::size_t(painted_[std::size_t(q)]) + 1 + kMaxLead);
  while (current_ord_ < q) {
    std::int64_t tag = -1;
    if (decoder_->next(&tag)) {
      const bool key =
          tag >= 0 && std::binary_search(keys_.begin(), keys_.end(), std::uint32_t(tag));
      if (next_ord_ < 0) {
        // Pictures before the key frame's are not of this pass; should the key frame's
        // own picture be lost, the count starts at the next key frame's.
        if (tag >= 0 && tag != anchor_key_ && !key) continue;
        next_ord_ = tag < 0 || tag == anchor_key_ ? anchor_ord_ : key_ordinal(std::uint32_t(tag));
        if (next_ord_ > anchor_ord_) {
          lost_from_ = anchor_ord_;
          lost_to_ = next_ord_;
        }
      } else if (key && tag != anchor_key_) {
        if (exact_) {
          key_ord_.try_emplace(std::uint32_t(tag), next_ord_);
        } else {
          // Its number: the frames before it and the pictures of its group shown before it.
          std::int64_t leading = 0;
          for (std::int64_t t : recent_) leading += t > tag;
          next_ord_ = std::lower_bound(painted_.begin(), painted_.end(), std::uint32_t(tag)) -
                      painted_.begin() + leading;
          key_ord_[std::uint32_t(tag)] = next_ord_;
          exact_ = true;
        }
      }
      if (recent_.size() == kMaxLead) recent_.pop_front();
      recent_.push_back(tag);
      current_ord_ = next_ord_++;
      continue;
    }
    if (fed_ < lead_end) {
      const IndexEntry& e = entries[fed_];
      if (!dropped(e) && !(e.flags & kCutShort)) {
        if (const std::uint8_t* data = container_->source().view(e.offset, e.size, scratch_))
          decoder_->send(data, e.size, std::int64_t(fed_));
      }
      ++fed_;
      continue;
    }
    if (fed_ < entries.size() || finished_) break;
    decoder_->finish();
    finished_ = true;
  }
  // Short of picture q only when the stream has no more pictures: the last one shows.
  if (current_ord_ < 0 || current_ord_ > q || (current_ord_ < q && !finished_)) return false;
  if (current_ord_ == shown_ord_) return true;
  shown_ord_ = -1;
  if (!decoder_->paint(canvas_)) return false;
  shown_ord_ = current_ord_;
  return true;
}

std::int64_t FrameSource::key_ordinal(std::uint32_t key) const {
  if (auto it = key_ord_.find(key); it != key_ord_.end()) return it->second;
  return std::lower_bound(painted_.begin(), painted_.end(), key) - painted_.begin();
}

bool FrameSource::key_known(std::uint32_t key) const {
  return key_ord_.count(key) || (!keys_.empty() && key == keys_.front());
}

// Relies on the changes being sorted by frame. With changes at frames 0, 10 and 10, frame 9 needs
// one and frame 10 all three.
void FrameSource::update_palette(std::size_t i) {
  const auto& changes = stream_->palette_changes;
  // The changes that apply to frame i are the first `wanted` ones.
  const std::size_t wanted = std::size_t(
      std::upper_bound(changes.begin(), changes.end(), i,
                       [](std::size_t f, const PaletteChange& pc) { return f < pc.frame; }) -
      changes.begin());
  // Changes cannot be undone, so going back reloads a saved table and replays. From 700 applied to
  // 600 wanted, k is 2: checkpoints_[1] holds the table after 512, and 88 changes follow.
  if (wanted < palette_applied_) {
    const std::size_t k = wanted / kPaletteCheckpoint;
    if (k == 0)
      std::memcpy(palette_, initial_palette_, sizeof palette_);
    else
      std::memcpy(palette_, checkpoints_[k - 1].data(), sizeof palette_);
    palette_applied_ = k * kPaletteCheckpoint;
  }
  while (palette_applied_ < wanted) {
    apply_palette_change(changes[palette_applied_++]);
    // The size test keeps a replay from storing a checkpoint a second time.
    if (palette_applied_ % kPaletteCheckpoint == 0 &&
        checkpoints_.size() < palette_applied_ / kPaletteCheckpoint) {
      checkpoints_.emplace_back();
      std::memcpy(checkpoints_.back().data(), palette_, sizeof palette_);
    }
  }
}

// A palette change chunk: {first entry, count (0 = 256), flags (16 bits), count entries of
// R, G, B, flags}; several may follow one another in one chunk.
void FrameSource::apply_palette_change(const PaletteChange& pc) {
  if (!palette_window_) palette_window_ = std::make_unique<ReadWindow>(container_->source());
  const std::uint8_t* p = palette_window_->view(pc.offset, pc.size, palette_scratch_);
  if (!p) return;
  std::size_t left = pc.size;
  while (left >= 4) {
    std::size_t first = p[0];
    std::size_t count = p[1] ? p[1] : 256;
    p += 4;
    left -= 4;
    std::size_t n = std::min(count, left / 4);
    for (std::size_t k = 0; k < n && first + k < kColours; ++k) {
      const std::uint8_t* e = p + 4 * k;
      palette_[first + k] = {e[2], e[1], e[0], 0};
    }
    if (n < count) return;
    p += 4 * count;
    left -= 4 * count;
  }
}

void FrameSource::convert_output() {
  const int w = canvas_.width, h = canvas_.height;
  const std::size_t bpp = std::size_t(out_bits_ / 8);
  const std::size_t stride = dib_stride(w, out_bits_);
  std::uint8_t* base = out_.data() + kHeader;
  for (int r = 0; r < h; ++r) {
    // Canvas rows run bottom-up, so top-down output reads them in reverse: for h = 3, rows 2, 1,
    // 0.
    const std::uint8_t* s = canvas_.row(out_top_down_ ? h - 1 - r : r);
    std::uint8_t* d = base + std::size_t(r) * stride;
    if (kind_ == CanvasKind::Indexed8) {
      for (int x = 0; x < w; ++x, d += bpp) {
        const RGBQUAD& q = palette_[s[x]];
        d[0] = q.rgbBlue;
        d[1] = q.rgbGreen;
        d[2] = q.rgbRed;
        if (bpp == 4) d[3] = 0;
      }
    } else if (bpp == 3) {
      std::memcpy(d, s, std::size_t(w) * 3);
    } else {
      for (int x = 0; x < w; ++x, s += 3, d += 4) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = 0;
      }
    }
  }
}

}  // namespace quba::avi
