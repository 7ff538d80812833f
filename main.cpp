// The quellmark executable: reads the platform's options, builds the real
// platform and runs the game on it.
#include "platform/sdl/app.h"

int main(int argc, char** argv) {
  return platform::run_app(platform::parse_app_options(argc, argv));
}
