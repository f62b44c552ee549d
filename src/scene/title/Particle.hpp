#pragma once
// A cloud of the title's background: a still "cloud-1" … "cloud-6" of the global
// sheet that fades in, drifts downwards, turns and swells or shrinks a little every
// frame.
//
// Made at (x, y) with a colour name of COLORS: a random cloud frame, anchored at its
// centre, its scale multiplied by r × 4, tinted with the colour, alpha 0, z 0, and
//  - `speed`          downward drift, content units per frame: r₁ × speedFactor(x);
//  - `rotationAmount` degrees per frame: r₂ × 0.5, negated with probability ½;
//  - `scaleAmount`    scale change per frame: r₃ × 0.002, negated with probability ½;
//  - `xs`             its running scale;
//  - `lifeStage`      0 while fading in, 1 after;
//  - `targetAlpha`    0.1, 0.2 or 0.3, equally likely.
// Every r is uniform in [0, 1) from the game's seeded generator, so a run repeats.
//
// Per frame (`update`, also the field `loop`): move down by `speed`, turn by
// `rotationAmount`, add `scaleAmount` to `xs` and take it as the scale; while fading in
// raise alpha by 0.005 until it reaches `targetAlpha`; after that lower it by one
// millionth a frame (about 50,000 frames to fade out: within a visit the clouds only
// fade in) and remove the cloud once alpha is at most 0.05.
//
// Module "com.kovira.scene.title.Particle": a record with `new` (x, y, colour name).

#include <memory>
#include <random>
#include <string>

#include "platform/display/Image.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}

namespace kovira::scene::title {

class Particle : public platform::Image {
  public:
    /// Alpha gained per frame while fading in.
    static constexpr double kFadeInStep = 0.005;
    /// Alpha lost per frame afterwards (one millionth).
    static constexpr double kFadeOutStep = 0.000001;
    /// At or below this alpha a faded cloud is removed.
    static constexpr double kGoneAlpha = 0.05;

    /// The drift for r₁ = 1 of a cloud made at x, content units per frame:
    /// 0.5 × 165 / d × 0.3 with d the larger of |x| and 50.
    static double speedFactor(double x);
    /// A uniform number in [0, 1) from a generator (never 1).
    static double unit(std::mt19937& random);

    /// Makes a cloud (see the file comment). Throws std::runtime_error when the global
    /// sheet lacks the cloud frame; an unknown colour name leaves it untinted.
    static std::shared_ptr<Particle> create(core::Runtime& rt, double x, double y,
                                            const std::string& colorName);

    Particle(const platform::Image& still);
    std::string typeName() const override { return "ImageObject"; }

    /// One frame of the cloud's life (see the file comment); removes it when faded.
    void update();

    double speed = 0;
    double rotationAmount = 0;
    double scaleAmount = 0;
    double xs = 1;
    int lifeStage = 0;
    double targetAlpha = 0.1;

    /// The fields above by name, and `loop` (the update as a function).
    Value get(const std::string& key) const override;
    void set(const std::string& key, Value v) override;

  private:
    mutable Value loopFn_;
};

/// The module value of "com.kovira.scene.title.Particle": {new = function(x, y, colour)}.
Value makeParticleModule(core::Runtime& rt);

}  // namespace kovira::scene::title
