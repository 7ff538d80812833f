// Surfaces for the widget tests: each records what is painted into it, and
// the graphics counts the surfaces it made and the repaints (clears) of all.
#pragma once

#include <memory>

#include "platform/core/canvas.h"
#include "tests/support/recording_canvas.h"

namespace uitest {

class FakeSurface : public platform::Surface {
 public:
  FakeSurface(int w, int h, int* repaints) : w_(w), h_(h), repaints_(repaints) {}
  int width() const override { return w_; }
  int height() const override { return h_; }
  platform::Canvas& canvas() override { return rec; }
  void clear() override {
    ++*repaints_;
    rec.ops.clear();
  }
  bool write_png(const std::string&) override { return false; }

  testsupport::RecordingCanvas rec;

 private:
  int w_;
  int h_;
  int* repaints_;
};

class FakeGraphics : public platform::Graphics {
 public:
  std::unique_ptr<platform::Surface> make_surface(int w, int h) override {
    ++made;
    return std::make_unique<FakeSurface>(w, h, &repaints);
  }
  int made = 0;
  int repaints = 0;
};

}  // namespace uitest
