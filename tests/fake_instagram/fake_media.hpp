#pragma once

// Small but well-formed media bodies for the fake service. Each body carries
// its label inside (a JPEG comment, an MP4 "free" box), so files fetched from
// different addresses differ and a test can tell which address a file came
// from.

#include <string>
#include <string_view>

namespace fotowell::fake_instagram {

// An 8x8 mid-grey baseline JPEG.
std::string tiny_jpeg(std::string_view label);

// An MP4 (ISO base media) file: "ftyp", a movie header without tracks, the
// label in a "free" box and an empty "mdat". Readers parse it; it holds no
// frame to play.
std::string tiny_mp4(std::string_view label);

}  // namespace fotowell::fake_instagram
