/*
 * Makes drifting background clouds and steps them through their life. Creation takes a sprite
 * frame, copies it into a cloud object, and draws the cloud's pace, turn, growth and peak alpha
 * from the runtime's generator. The per-frame update then applies those fields. Scripts reach the
 * same fields by name, and can fetch the update as a function or make a cloud through the module's
 * record.
 */
#include "scene/title/Particle.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/Runtime.hpp"
#include "display/Colors.hpp"
#include "display/DisplayMethods.hpp"
#include "view/Sprites.hpp"

namespace kovira::scene::title {

double Particle::speedFactor(double x) {
    const double d = std::max(std::abs(x), 50.0);
    return 0.5 * (165 / d * 0.3);
}

double Particle::unit(std::mt19937& random) {
    // 32 random bits over 2^32: evenly spread in [0, 1), never 1
    return static_cast<double>(random()) / 4294967296.0;
}

// Besides the image data, this carries over anchor and scale alone; position, tint and alpha are
// set by `create`.
Particle::Particle(const platform::Image& still)
    : Image(still.source(), still.region(), still.width(), still.height()) {
    anchorX = still.anchorX;
    anchorY = still.anchorY;
    xScale = still.xScale;
    yScale = still.yScale;
}

std::shared_ptr<Particle> Particle::create(core::Runtime& rt, double x, double y,
                                           const std::string& colorName) {
    // The draws below share one seeded sequence, so adding, dropping or reordering one changes the
    // clouds that a given seed yields.
    std::mt19937& random = rt.random();
    const std::string frame = "cloud-" + std::to_string(rt.randomInt(1, 6));
    auto still = std::dynamic_pointer_cast<platform::Image>(view::spriteFrame(rt, frame));
    if (!still) throw std::runtime_error("The sprite name: " + frame + " was not found!");
    auto cloud = std::make_shared<Particle>(*still);
    // the atlas puts a new still on the stage; the cloud takes its place
    still->removeSelf();
    if (auto methods = rt.module<display::DisplayMethods>("DisplayMethods")) {
        platform::DisplayObjectRef asObject = cloud;
        methods->inject(asObject);
    }
    cloud->x = x;
    cloud->y = y;
    // In [0, 4), so a cloud may come out smaller than its frame as well as larger.
    const double grow = unit(random) * 4;
    cloud->xScale *= grow;
    cloud->yScale *= grow;
    // Taken after the growth, because `update` writes `xs` over both scales; a stale value would
    // make the cloud jump in size on its first frame.
    cloud->xs = cloud->xScale;

    cloud->speed = unit(random) * speedFactor(x);
    cloud->rotationAmount = unit(random) * 0.5;
    if (unit(random) < 0.5) cloud->rotationAmount = -cloud->rotationAmount;
    cloud->scaleAmount = unit(random) * 0.002;
    if (unit(random) < 0.5) cloud->scaleAmount = -cloud->scaleAmount;
    cloud->targetAlpha = 0.1 * rt.randomInt(1, 3);
    cloud->lifeStage = 0;
    cloud->alpha = 0;
    cloud->set("z", 0);
    // The components sit at indices 1 to 3; a colour without three of them leaves the cloud
    // untinted.
    const Value rgb = rt.lookup("COLORS").get(colorName).get("rgb");
    if (auto components = rgb.table(); components && components->length() >= 3)
        display::setFillColor(*cloud, {components->at(1), components->at(2), components->at(3)});
    return cloud;
}

void Particle::update() {
    if (removed()) return;
    y += speed;
    rotation += rotationAmount;
    xs += scaleAmount;
    // One running value drives both axes, so a difference between the two scales ends at the first
    // update.
    xScale = yScale = xs;
    // With a target of 0.1 the rise takes about 20 frames. The frame that finds the target reached
    // switches the stage and, since the next test is not an else, already takes the first fade-out
    // step.
    if (lifeStage == 0) {
        if (alpha < targetAlpha)
            alpha += kFadeInStep;
        else
            lifeStage = 1;
    }
    if (lifeStage == 1) {
        if (alpha <= kGoneAlpha)
            removeSelf();
        else
            alpha -= kFadeOutStep;
    }
}

Value Particle::get(const std::string& key) const {
    if (key == "speed") return speed;
    if (key == "rotationAmount") return rotationAmount;
    if (key == "scaleAmount") return scaleAmount;
    if (key == "xs") return xs;
    if (key == "lifeStage") return lifeStage;
    if (key == "targetAlpha") return targetAlpha;
    if (key == "loop") {
        // Built at the first request and kept, so later reads give the same function. It holds the
        // cloud weakly, since the cloud stores the function and a strong reference would keep the
        // cloud alive for good.
        if (loopFn_.isNil()) {
            std::weak_ptr<Particle> weak =
                std::static_pointer_cast<Particle>(std::const_pointer_cast<Object>(shared_from_this()));
            loopFn_ = Value::function([weak](const Args&) {
                if (auto self = weak.lock()) self->update();
                return Value();
            });
        }
        return loopFn_;
    }
    return Image::get(key);
}

void Particle::set(const std::string& key, Value v) {
    // A value that is not a number leaves the field as it was.
    auto number = [&](double& field) {
        if (auto n = v.number()) field = *n;
    };
    if (key == "speed") return number(speed);
    if (key == "rotationAmount") return number(rotationAmount);
    if (key == "scaleAmount") return number(scaleAmount);
    if (key == "xs") return number(xs);
    if (key == "targetAlpha") return number(targetAlpha);
    if (key == "lifeStage") {
        // NaN and infinity are refused because converting them to int is undefined; a fraction is
        // cut, so 1.9 becomes 1.
        if (auto n = v.number(); n && std::isfinite(*n)) lifeStage = static_cast<int>(*n);
        return;
    }
    if (key == "loop") return;  // the update is the cloud's own
    Image::set(key, std::move(v));
}

Value makeParticleModule(core::Runtime& rt) {
    auto make = Value::function([&rt](const Args& a) {
        // A missing or non-numeric coordinate counts as 0, and a missing colour name as "blue".
        auto number = [&](std::size_t i) { return i < a.size() ? a[i].number().value_or(0) : 0.0; };
        const std::string color = a.size() > 2 && a[2].isText() ? a[2].asText() : "blue";
        return Value(Particle::create(rt, number(0), number(1), color));
    });
    return Value(Table::record({{"new", make}}));
}

}  // namespace kovira::scene::title
