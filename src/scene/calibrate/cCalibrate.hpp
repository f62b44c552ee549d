#pragma once
// The calibration screen's controller. Once the screen has faded in it pauses the
// music, plays the click track (20 clicks at 120 a minute) and takes every tap on the
// screen, and Space, as a tap at the platform clock's time — the clock flings are
// judged by. The beats are placed by the mixer's position in the click track, the
// position the beat clock's music follows: each frame gives one estimate of when the
// track started (now − position), and their median is taken, so a device that
// advances its position in buffer-sized steps does not shift every beat.
//
// When the clicks end the taps are judged (util::judgeTaps): a figure in ms with SAVE,
// or "TRY AGAIN"; TRY AGAIN starts the clicks over, CANCEL and Escape close the screen
// and keep the offset in use; the screen holds a claim on the keys (platform::KeyFocus)
// from its opening, so Escape closes it and nothing under it. SAVE stores the figure as the options' audio
// offset
// (`audioOffsetMs`, rounded to whole ms) and closes.
// The music paused on opening plays on when the screen closes.

#include <memory>
#include <optional>
#include <vector>

#include "platform/Scoped.hpp"
#include "util/Calibration.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}
namespace kovira::util {
class Sound;
}

namespace kovira::scene::calibrate {

class CalibrateView;

class cCalibrate : public Object {
  public:
    /// A beat track's first click, ms into the file.
    static constexpr double kFirstClickMs = 250;
    static constexpr double kBeatMs = 500;
    static constexpr int kBeats = 20;
    /// Where the click track is, under the resources.
    static constexpr const char* kClickFile = "sfx/calibrate_click.mp3";

    /// Takes the screen's view and fades it in; the clicks start when it is in.
    static std::shared_ptr<cCalibrate> create(core::Runtime& rt, const ObjectRef& view);
    ~cCalibrate() override;
    std::string typeName() const override { return "cCalibrate"; }

    /// The taps of this round (ms, platform clock).
    const std::vector<double>& taps() const { return taps_; }
    /// The click track as placed so far (firstBeatMs: platform clock); absent before the
    /// mixer has reported a position.
    std::optional<util::ClickTrack> track() const;
    /// The verdict of the last round, absent while clicking.
    const std::optional<util::CalibrationVerdict>& verdict() const { return verdict_; }
    bool clicking() const { return clicking_; }

  private:
    cCalibrate(core::Runtime& rt, const std::shared_ptr<CalibrateView>& view) : rt_(rt), view_(view) {}
    void open();
    void listen();
    void startRound();
    void frame(double now);
    void finishRound();
    void tap();
    void save();
    void close();

    core::Runtime& rt_;
    std::weak_ptr<CalibrateView> view_;
    std::vector<platform::Scoped> handlers_;
    platform::Scoped keys_, frames_;
    platform::Scoped keyClaim_;  // Escape and Space are this screen's while it is open
    std::shared_ptr<util::Sound> click_;
    int channel_ = 0;
    int pausedMusic_ = 0;  // the music channel paused on opening, 0 for none
    std::vector<double> taps_;
    std::vector<double> origins_;  // ms, platform clock: now − mixer position, one a frame
    std::optional<util::CalibrationVerdict> verdict_;
    bool clicking_ = false, closing_ = false;
};

/// The module value of "com.kovira.scene.calibrate.cCalibrate": a constructor taking
/// the view.
Value makeCalibrateController(core::Runtime& rt);

}  // namespace kovira::scene::calibrate
