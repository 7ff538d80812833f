// Shared state of the Cairo tests' isolated font setup.
#pragma once

namespace cairotest {

// True once the private fontconfig file was written and the game's font
// folder registered in it.
bool fonts_registered();

}  // namespace cairotest
