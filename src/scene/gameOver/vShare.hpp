#pragma once
// The share menu over the game-over screen: the view ("com.kovira.gameOver.vShare")
// and its controller ("com.kovira.gameOver.cShare"), rendered by the game-over screen
// as Stage.render({"gameOver.vShare"}).
//
// The view is a group standing at the centre of the screen: a dimmer (black at 0.9
// over the whole screen; a tap on it closes the menu), the title "SHARE" (38) and three
// choices 52 apart, TWITTER, FACEBOOK and EMAIL, each a group of its icon
// ("twitterIcon" …), its white label (20) to the right and a transparent hit-testable
// rectangle as tall as the icon and as wide as the label plus 70; a choice carries
// `label`, `startY` (its place in the column) and `shareName` ("twitter" …). The view
// carries `choices` (in order), `dimmer` and `title`.
//
// The controller, once it has the view:
//   1. hides the view and captures the screen (the game-over screen over the run) to
//      "highscore.jpg" in the temporary folder at full resolution;
//   2. once the capture is written, shows the view, fading it in from 0 over 300 ms
//      (in-quadratic); only then do the choices and the dimmer answer touches;
//   3. lays the menu out on every STAGE.render and STAGE.orientation: in the default
//      orientation labels of 22 at `startY`; otherwise labels of 28, the choices 18
//      further left and their column stretched to 1.2 × `startY`.
// A choice plays the button sound and opens its sheet: e-mail (no recipient, subject
// "Kovira", the e-mail body; logs "Email Share" phase "opened"), Twitter (the share
// message + " #Kovira", the site link and the picture; logs "Twitter Share" phase
// "openend" with the time, then "sent" or "cancelled" when the sheet reports), or
// Facebook (a dimming layer, black at 0.85 above the menu, fades in over 200 ms; the
// sheet's report or a tap on the layer fades it out over 200 ms and removes it; nothing
// is logged). The dimmer closes the menu: the close sound, touches and layout dropped,
// a 300 ms fade-out (in-quadratic), the menu's render removed, then the named event
// "closing_share_menu".
//
// The share message is the translation entry `shareMessage` with every "_TIME_"
// replaced by the run's time text (the HUD's); the e-mail body is `emailMessage`, a
// blank, the App Store link, a blank, two line breaks, a blank and the site link.

#include <memory>
#include <string>
#include <vector>

#include "platform/display/DisplayObject.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
class ModuleTable;
}  // namespace kovira::core

namespace kovira::scene::gameOver {

namespace share {
constexpr double kChoiceSpacing = 52;  ///< content units between choices
constexpr double kFadeMs = 300;        ///< opening and closing
constexpr double kLayerFadeMs = 200;   ///< the Facebook dimming layer
constexpr double kDimmerAlpha = 0.9;
constexpr double kLayerAlpha = 0.85;
constexpr double kPortraitShiftX = 18;    ///< content units further left in portrait
constexpr double kPortraitStretch = 1.2;  ///< of `startY` in portrait
constexpr const char* kScreenshot = "highscore.jpg";
constexpr const char* kClosedEvent = "closing_share_menu";
}  // namespace share

/// Every "_TIME_" of `message` replaced by `time`.
std::string withTime(std::string message, const std::string& time);
/// The e-mail body from its first part and the two links.
std::string emailBody(const std::string& message, const std::string& storeLink, const std::string& siteLink);
/// The run's time as the current scene's HUD shows it ("" where there is no HUD).
std::string runTimeText(core::Runtime& rt);

/// The view (see the file comment).
platform::GroupRef vShare(core::Runtime& rt);

class cShare;

/// Adds the view and controller modules.
void addShareModules(core::ModuleTable& table);

}  // namespace kovira::scene::gameOver
