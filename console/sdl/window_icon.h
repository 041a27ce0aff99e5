// The window's icon: the program's icon (made from the title logo by
// dist/make_icon.cpp at build time) at 64 x 64, RGBA bytes row by row.
#pragma once

namespace console::sdl {

inline constexpr int kWindowIconSize = 64;
inline constexpr int kWindowIconBytes = kWindowIconSize * kWindowIconSize * 4;
extern const unsigned char kWindowIcon[kWindowIconBytes];

}  // namespace console::sdl
