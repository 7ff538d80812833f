// The yardstick for the game's start-up: a bare SDL program that opens a
// window the way the game does, presents one frame and prints the wall-clock
// time (Unix milliseconds) at which that frame went to the screen.
#include <SDL.h>

#include <cstdio>
#include <ctime>

int main(int, char**) {
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr, "bare_window: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* win = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 720,
                                     1280, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  SDL_Surface* surf = win ? SDL_GetWindowSurface(win) : nullptr;
  if (!surf) {
    std::fprintf(stderr, "bare_window: %s\n", SDL_GetError());
    SDL_Quit();
    return 1;
  }
  SDL_FillRect(surf, nullptr, SDL_MapRGB(surf->format, 0x2a, 0x22, 0x33));
  SDL_UpdateWindowSurface(win);
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::printf("%.3f\n", double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1.0e6);
  SDL_DestroyWindow(win);
  SDL_Quit();
  return 0;
}
