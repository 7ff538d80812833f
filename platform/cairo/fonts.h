// The game's fonts: where the bundled font file is found, how it is made
// known to fontconfig, and the family names the drawing code asks for.
#pragma once

#include <string>

#include "platform/core/canvas.h"

namespace platform {

// The handwriting-style family of every scene text, shipped in fonts/.
inline constexpr const char* GAME_FONT_FAMILY = "Humor Sans";
inline constexpr const char* GAME_FONT_FILE = "Humor-Sans.ttf";
// The interface widgets use whatever the system calls its sans-serif face.
inline constexpr const char* UI_FONT_FAMILY = "Sans";

inline Font game_font() {
  return Font{GAME_FONT_FAMILY, false};
}

// Adds every .ttf/.otf file of font_dir to the current fontconfig
// configuration and tells Pango's font map. Call it at start-up before
// anything measures or draws text: what was laid out before keeps its font.
// Returns true when at least one font file was added (or had been already).
bool register_game_fonts(const std::string& font_dir);

// The folder holding the game's font: <exe dir>/../share/quellmark/fonts of an
// installed binary, else the source tree's fonts/ when run from a build
// folder, else the configured install folder. Empty when none has the font.
std::string find_font_dir(const std::string& exe_path);

// The family Pango actually picks for `font` (empty when it finds no font at
// all), to tell a missing or unregistered font from a present one.
std::string resolve_font_family(const Font& font, int size = 32);

}  // namespace platform
