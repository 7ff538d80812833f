// What each control the shell makes does to the run. A daily run's record names a control
// by the order the shell made it in; the replay, which has no controls, acts on what this
// table says that control does. The shell's controls are checked against it by a test.
#pragma once

#include <array>
#include <cstdint>

namespace game {

enum class Command : uint8_t {
  None,     // the interface's own: menus, panels, settings
  BuyTool,  // the tool button: a repair, or the next tool
  BuyKyle,
  BuyRank,
  BuyBribe,
  Answer,  // the call panel's two buttons
  Decline,
  Restart,    // in a daily run: leaving it
  PlayDaily,  // the leaderboard's play button: the daily run anew
};

inline constexpr std::array CONTROL_COMMANDS = {
    // The corner: DAILY, LOST & FOUND, MENU; the bar: tool, Kyle, rank, bribe.
    Command::None,
    Command::None,
    Command::None,
    Command::BuyTool,
    Command::BuyKyle,
    Command::BuyRank,
    Command::BuyBribe,
    // NEXT JOB, the book's CLOSE; the menu: SOUND, BUZZ, LEADERBOARDS, FEEDBACK, RESTART, CLOSE.
    Command::None,
    Command::None,
    Command::None,
    Command::None,
    Command::None,
    Command::None,
    Command::Restart,
    Command::None,
    // The globe's shake; the call: ANSWER, DECLINE.
    Command::None,
    Command::Answer,
    Command::Decline,
    // Feedback: SEND, CLOSE; the update notice: its button, LATER.
    Command::None,
    Command::None,
    Command::None,
    Command::None,
    // The leaderboard: its two tabs, PLAY, CLOSE; the menu's PATTERNS and CALM MOTION.
    Command::None,
    Command::None,
    Command::PlayDaily,
    Command::None,
    Command::None,
    Command::None,
    // The menu's MOVE MY GAME; its panel: GET A CODE, ENTER A CODE, REPLACE MY GAME, CLOSE.
    Command::None,
    Command::None,
    Command::None,
    Command::None,
    Command::None,
};

}  // namespace game
