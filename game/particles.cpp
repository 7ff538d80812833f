// Particle emitter simulation; see particles.h.
#include "game/particles.h"

#include <cmath>

using platform::Vec2;

void ParticleEmitter::spawn() {
  const auto& s = settings;
  Particle p;
  if (s.rect_shape) {
    p.pos = position + Vec2{rng_.uniform(-s.extents.x, s.extents.x),
                            rng_.uniform(-s.extents.y, s.extents.y)};
  } else {
    const double a = rng_.uniform(0.0, 2.0 * M_PI);
    const double r = s.radius * std::sqrt(rng_.next_double());
    p.pos = position + Vec2{std::cos(a) * r, std::sin(a) * r};
  }
  const Vec2 dir = s.direction.normalized();
  const double base = std::atan2(dir.y, dir.x);
  const double spread = s.spread_deg * M_PI / 180.0;
  const double ang = base + rng_.uniform(-spread, spread);
  const double speed = rng_.uniform(s.speed_min, s.speed_max);
  p.vel = Vec2{std::cos(ang), std::sin(ang)} * speed;
  p.angle = rng_.uniform(0.0, 2.0 * M_PI);
  p.spin = rng_.uniform(s.spin_min, s.spin_max) * M_PI / 180.0;
  p.scale = rng_.uniform(s.scale_min, s.scale_max);
  particles.push_back(p);
}

void ParticleEmitter::update(double delta) {
  const double dt = delta * speed_scale;
  const double life = settings.lifetime > 0 ? settings.lifetime : 1.0;
  size_t keep = 0;
  for (auto& p : particles) {
    p.age += dt;
    if (p.age >= life) continue;
    p.vel += settings.gravity * dt;
    p.pos += p.vel * dt;
    p.angle += p.spin * dt;
    particles[keep++] = p;
  }
  particles.resize(keep);
  if (!emitting) {
    emit_acc_ = 0.0;
    return;
  }
  emit_acc_ += dt * double(settings.amount) / life;
  while (emit_acc_ >= 1.0) {
    emit_acc_ -= 1.0;
    if (int(particles.size()) < settings.amount) spawn();
  }
}

void ParticleEmitter::presimulate(double seconds) {
  const double step = 1.0 / 30.0;
  for (double t = 0; t < seconds; t += step) update(step);
}
