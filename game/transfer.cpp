// Moving a game to another device: the menu's MOVE MY GAME panel. GET A CODE
// puts this device's save (as on disk) up on the score service with the
// player's id and name, and shows the code; ENTER A CODE takes the game waiting
// under a code, checks that its save loads, asks again, and only then puts it
// in place of this device's game, whose save is kept under a name of its own.
// Every reply comes from outside, so nothing is applied before it is checked.
#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "drawing/crude.h"
#include "game/game.h"
#include "platform/core/clean_text.h"
#include "platform/core/strfmt.h"
#include "platform/record/record.h"

namespace {

using crude::rgb_hex;

constexpr Color PAPER = rgb_hex(0xfffbe6);
constexpr Color GET_GREEN = rgb_hex(0x7ee081);
constexpr Color STATUS_GREY = rgb_hex(0x444444);
constexpr Color CODE_BLUE = rgb_hex(0x2e6be6);
constexpr double TRANSFER_TIMEOUT = 15.0;
// Both directions keep to this: a larger save is not sent, and a received one is decoded with this
// as its limit.
constexpr size_t SAVE_MOST = 64 * 1024;  // what the service holds
// The reply holds one save of at most SAVE_MOST bytes in base64, and two short strings.
constexpr size_t REPLY_MOST = SAVE_MOST / 3 * 4 + 4096;
constexpr int REPLY_DEPTH = 4;

constexpr const char* OPEN_TEXT =
    "Take this game to another device: GET A CODE here and enter it there. Or enter a code "
    "from another device to bring its game here.";
constexpr const char* NO_INTERNET = "Couldn't reach the server (no internet?). Try again later.";

// A code as typed, in its one form: letters and digits only, upper case; empty when it
// cannot be one.
std::string typed_code(const std::string& text) {
  // Dashes and spaces are dropped wherever they stand: "abcd-efgh-jk" becomes "ABCDEFGHJK", ten
  // characters. An eleventh letter or digit gives "" instead of being cut off, so a mistyped code
  // is never sent as a different one.
  std::string out;
  for (const char ch : text) {
    // The character tests take an int that must not be negative, which a plain char of a non-ASCII
    // byte can be.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '-' || c == ' ') continue;
    if (!std::isalnum(c) || out.size() >= 10) return "";
    out += char(std::toupper(c));
  }
  return out.size() == 10 ? out : "";
}

std::string error_of(const std::string& body) {
  return platform::json_text(platform::parse_json_bounded(body, REPLY_DEPTH), "error");
}

}  // namespace

// Runs the same steps as the buttons, for a move asked for by switch; with both switches set, the
// move out wins. If transfer_http is still 0 afterwards, no request went out (a daily in play, no
// save, a bad code), so no reply will come to report the end and the failure is reported here.
void Game::_start_move_switches() {
  if (move_out_switch) {
    _transfer_get_code();
  } else if (!move_in_switch.empty() && transfer_ui.tr_field) {
    transfer_ui.tr_field->set_text(move_in_switch);
    _transfer_enter_code();
  } else {
    return;
  }
  if (transfer_http == 0) _move_switch_done(false);
}

// Printed in the same form by the device that gives the game and the one that takes it, so the two
// console lines can be compared.
std::string Game::_move_summary() const {
  return platform::strfmt("globe=%d job=%d tool=%d kyles=%d rank=%d bribes=%d cash=%.2f",
                          run.career.globe, run.progress.job_idx, run.progress.tool_idx,
                          run.progress.kyles, run.progress.kyle_rank, run.progress.bribes,
                          run.progress.cash);
}

// Ends a move started by a switch and does nothing for one made by hand. The reason printed is
// whatever the panel says at that moment, so the message must be set before the call. Clearing
// both switches makes a second call do nothing.
void Game::_move_switch_done(bool moved) {
  if (!move_out_switch && move_in_switch.empty()) return;
  const std::string said = transfer_ui.tr_msg ? transfer_ui.tr_msg->text() : "";
  if (!moved) plat.console.print_line("TRANSFER FAILED " + said);
  if (move_exits) plat.console.request_exit(moved ? 0 : 1);
  move_out_switch = false;
  move_in_switch.clear();
}

// Without a hud none of the panel is built, so the entry points and reply handlers test a widget
// pointer before they use the panel.
void Game::_build_transfer() {
  if (!hud) return;
  transfer_ui.tr_layer = hud->add<ui::Overlay>(Color{0.0, 0.0, 0.0, 0.5});
  transfer_ui.tr_layer->hide();
  auto* column = transfer_ui.tr_layer->add<ui::VBox>(0.0);
  column->set_fill_parent(true, {30.0, 90.0, 30.0, 0.0});
  auto* panel = column->add<ui::Panel>(_sticker(PAPER, 22.0));
  auto* stack = panel->add<ui::VBox>(14.0);

  ui::Label* title = _label(stack, 34, crude::INK, 0);
  title->set_text("MOVE MY GAME");
  title->set_text_align(ui::Align::Center);
  transfer_ui.tr_msg = _label(stack, 23, STATUS_GREY, 0);
  transfer_ui.tr_msg->set_wrap(true);
  transfer_ui.tr_msg->set_min_size({600.0, 0.0});
  transfer_ui.tr_code = _label(stack, 54, CODE_BLUE, 0);
  transfer_ui.tr_code->set_text_align(ui::Align::Center);

  transfer_ui.tr_get = _button(
      stack, [this] { _transfer_get_code(); }, GET_GREEN, 25);
  transfer_ui.tr_get->set_text("GET A CODE");
  transfer_ui.tr_get->set_min_size({0.0, 80.0});

  auto* row = stack->add<ui::HBox>(10.0);
  transfer_ui.tr_field = row->add<ui::TextField>(30);
  transfer_ui.tr_field->set_expand_h(true);
  // Room for the twelve characters of ABCD-EFGH-JK and a few stray spaces, which typed_code drops.
  transfer_ui.tr_field->set_max_length(16);
  transfer_ui.tr_field->set_placeholder("ABCD-EFGH-JK");
  ui::StyleBox field = _sticker(crude::WHITE, 10.0);
  field.margin = ui::Margins::all(10.0);
  ui::StyleBox focused = field;
  focused.fill = rgb_hex(0xfff6c2);
  transfer_ui.tr_field->set_styles(field, focused);
  transfer_ui.tr_field->set_on_submit([this](const std::string&) { _transfer_enter_code(); });
  transfer_ui.tr_enter = _button(
      row, [this] { _transfer_enter_code(); }, crude::SKY, 22);
  transfer_ui.tr_enter->set_text("ENTER A CODE");
  transfer_ui.tr_enter->set_expand_h(false);
  transfer_ui.tr_enter->set_min_size({220.0, 72.0});

  auto* buttons = stack->add<ui::HBox>(12.0);
  // Shown only while received_save holds a game; _transfer_show sees to that.
  transfer_ui.tr_replace = _button(
      buttons, [this] { _transfer_replace(); }, crude::RED, 22);
  transfer_ui.tr_replace->set_text("REPLACE MY GAME");
  transfer_ui.tr_replace->set_min_size({0.0, 80.0});
  transfer_ui.tr_close = _button(
      buttons, [this] { _close_transfer(); }, crude::YELLOW, 22);
  transfer_ui.tr_close->set_text("CLOSE");
  transfer_ui.tr_close->set_min_size({0.0, 80.0});
}

void Game::_open_transfer() {
  if (!transfer_ui.tr_layer) return;
  _close_menu();
  // Emptied before _transfer_show, which would otherwise offer REPLACE MY GAME for a game that
  // arrived the last time the panel was open.
  received_save.clear();
  _transfer_show(OPEN_TEXT);
  transfer_ui.tr_field->set_text("");
  transfer_ui.tr_layer->show();
  run.carry.digging = false;
}

// An arrived game that was not taken is dropped. A request under way is not cancelled: its reply
// still has to set transfer_http back to 0.
void Game::_close_transfer() {
  if (!transfer_ui.tr_layer) return;
  received_save.clear();
  transfer_ui.tr_field->release_focus();
  transfer_ui.tr_layer->hide();
}

// Sets the message and brings the rest of the panel in line with the state: REPLACE MY GAME
// follows received_save, and the two request buttons are disabled while transfer_http is not 0.
// Callers therefore change those two fields first and call this last.
void Game::_transfer_show(const std::string& text, const std::string& code) {
  transfer_ui.tr_msg->set_text(text);
  transfer_ui.tr_code->set_text(code);
  if (code.empty()) {
    transfer_ui.tr_code->hide();
  } else {
    transfer_ui.tr_code->show();
  }
  if (received_save.empty()) {
    transfer_ui.tr_replace->hide();
  } else {
    transfer_ui.tr_replace->show();
  }
  const bool busy = transfer_http != 0;
  transfer_ui.tr_get->set_disabled(busy);
  transfer_ui.tr_enter->set_disabled(busy);
}

void Game::_transfer_get_code() {
  // One request at a time, whichever way the game goes: both directions share transfer_http.
  if (transfer_http != 0) return;
  if (!run.day.daily.empty()) {
    _transfer_show("Finish or leave the daily mountain first: it is not your game to move.");
    return;
  }
  // The save on disk is what moves, so it is brought up to date first.
  _save_game();
  // The read below has to find the save just made, so this stands between the two.
  _finish_saves();
  // Asks for up to 65,537 bytes, one more than may be sent, so that a save just over the limit can
  // be told from one of exactly 65,536, which still passes.
  const auto bytes = plat.files.read(SAVE_PATH, SAVE_MOST + 1);
  if (!bytes || bytes->empty()) {
    _transfer_show("There is no saved game here to move yet.");
    return;
  }
  if (bytes->size() > SAVE_MOST) {
    _transfer_show("This game's save is too big to move.");
    return;
  }
  nlohmann::json body = {{"game", "quellmark"},
                         {"save", platform::base64_encode(*bytes)},
                         {"player", daily_info_player},
                         {"name", daily_info_name}};
  platform::HttpRequest req;
  req.method = "POST";
  req.url = api_base + "/api/transfer";
  req.headers = {"Content-Type: application/json"};
  // By default dump() throws on text that is not valid UTF-8; with this handler a broken byte in
  // the name becomes a replacement character and the request still goes out.
  req.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  req.timeout_s = TRANSFER_TIMEOUT;
  req.max_body = 4096;
  // The callback holds a plain `this`, so it tests this pointer before it touches any member, in
  // case the reply comes after the game is gone.
  std::weak_ptr<bool> alive = lb_alive;
  transfer_http = plat.http.send(req, [this, alive](const platform::HttpResponse& r) {
    if (alive.expired()) return;
    _on_transfer_code(r);
  });
  // A request that could not be sent returns before received_save is cleared, so a game that had
  // already arrived stays on offer.
  if (transfer_http == 0) return _transfer_show(NO_INTERNET);
  received_save.clear();
  _transfer_show("Asking for a code...");
}

void Game::_on_transfer_code(const platform::HttpResponse& r) {
  // Before any message, so that _transfer_show enables the buttons again.
  transfer_http = 0;
  if (!transfer_ui.tr_msg) return;
  if (r.status == 200) {
    const auto j = platform::parse_json_bounded(r.body, REPLY_DEPTH);
    // The empty iterator only fills the other branch: the test below asks for an object again
    // before it compares or reads it.
    const auto code = j && j->is_object() ? j->find("code") : nlohmann::json::const_iterator{};
    // The code must pass the same check the other device will make on what is typed there; it is
    // then shown as the service wrote it, dashes included.
    if (j && j->is_object() && code != j->end() && code->is_string() &&
        typed_code(code->get<std::string>()).size() == 10) {
      const std::string shown = platform::clean_text(code->get<std::string>(), {.max_chars = 14});
      _transfer_show(
          "Enter this code on the other device, in MENU > MOVE MY GAME. It works once, for 24 "
          "hours. The game here stays as it is.",
          shown);
      if (selftest || move_out_switch) {
        plat.console.print_line("TRANSFER OUT " + _move_summary());
        plat.console.print_line("TRANSFER CODE " + shown);
      }
      _sfx("found");
      // Success ends the switch's move here, without _move_switch_done; the failures below all
      // reach that call.
      if (move_out_switch && move_exits) plat.console.request_exit(0);
      move_out_switch = false;
      return;
    }
    _transfer_show("The server's answer made no sense. Try again later.");
  } else if (r.status == 0) {
    _transfer_show(NO_INTERNET);
  } else if (r.status == 413) {
    _transfer_show("This game's save is too big to move.");
  } else if (r.status == 429) {
    _transfer_show("That's a lot of codes. Try again in a while.");
  } else {
    _transfer_show(platform::strfmt("Couldn't get a code (error %d). Try again later.", r.status));
  }
  _move_switch_done(false);
}

void Game::_transfer_enter_code() {
  if (transfer_http != 0 || !transfer_ui.tr_field) return;
  if (!run.day.daily.empty()) {
    _transfer_show("Finish or leave the daily mountain first.");
    return;
  }
  const std::string code = typed_code(transfer_ui.tr_field->text());
  if (code.empty()) {
    _transfer_show("A code is 10 letters and digits, like ABCD-EFGH-JK.");
    return;
  }
  transfer_ui.tr_field->release_focus();
  platform::HttpRequest req;
  req.method = "POST";
  // Only typed_code's form goes into the address: ten letters and digits, nothing that needs
  // escaping.
  req.url = api_base + "/api/transfer/" + code;
  req.headers = {"Content-Type: application/json"};
  req.body = R"({"game":"quellmark"})";
  req.timeout_s = TRANSFER_TIMEOUT;
  // In whole numbers 65,536 / 3 * 4 is 87,380, four short of the padded base64 of a full save; the
  // 4,096 on top covers that and the other fields.
  req.max_body = REPLY_MOST;
  std::weak_ptr<bool> alive = lb_alive;
  transfer_http = plat.http.send(req, [this, alive](const platform::HttpResponse& r) {
    if (alive.expired()) return;
    _on_transfer_taken(r);
  });
  if (transfer_http == 0) return _transfer_show(NO_INTERNET);
  received_save.clear();
  _transfer_show("Fetching the game...");
}

// By hand, the move stops after the reply is read and waits for REPLACE MY GAME. By switch there
// is nobody to ask, so the replacement follows at once. move_in_switch stays set until the end
// because _transfer_replace looks at it to print its summary.
void Game::_on_transfer_taken(const platform::HttpResponse& r) {
  transfer_http = 0;
  if (!transfer_ui.tr_msg) return;
  _read_transfer_reply(r);
  if (move_in_switch.empty()) return;
  if (received_save.empty()) return _move_switch_done(false);
  _transfer_replace();
  _move_switch_done(!transfer_ui.tr_layer->visible_in_tree());
}

// Every refusal returns with received_save untouched, still empty from when the request went out;
// _on_transfer_taken takes that as failure.
void Game::_read_transfer_reply(const platform::HttpResponse& r) {
  if (r.status == 0) return _transfer_show(NO_INTERNET);
  if (r.status == 404) {
    if (error_of(r.body) == "that code has run out")
      return _transfer_show("That code has run out: a code lasts 24 hours. Get a new one.");
    return _transfer_show("No game waits under that code. Check it, or get a new one.");
  }
  if (r.status == 429)
    return _transfer_show("Too many codes that found nothing. Try again in an hour.");
  if (r.status != 200)
    return _transfer_show(
        platform::strfmt("Couldn't fetch the game (error %d). Try again later.", r.status));
  const auto j = platform::parse_json_bounded(r.body, REPLY_DEPTH);
  const auto text = [&](const char* key) { return platform::json_text(j, key); };
  const auto bytes = platform::base64_decode(text("save"), SAVE_MOST);
  const std::string player = text("player");
  // Sixteen lower-case hex digits, nothing else: this becomes the device's own player id, which
  // _fetch_run puts into an address as it is.
  const bool id_ok = player.size() == 16 && std::all_of(player.begin(), player.end(), [](char c) {
                       return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                     });
  // A save this build cannot load is never put in place of the one here.
  if (!bytes || !id_ok || !_save_loads(*bytes))
    return _transfer_show(
        "That game can't be loaded here (is this version older?). Nothing was changed.");
  _transfer_arrived(*bytes, player, platform::_clean_name(text("name")));
}

// Only holds the game and asks; the game in play and its save are not changed until
// _transfer_replace. All three fields are set before _transfer_show, which reveals the button.
void Game::_transfer_arrived(std::string save, std::string player, std::string name) {
  received_save = std::move(save);
  received_player = std::move(player);
  received_name = std::move(name);
  _transfer_show(
      "The game arrived. It will replace the game on this device; this one's save is kept "
      "beside it. Replace it?");
}

void Game::_transfer_replace() {
  if (received_save.empty()) return;
  // Asked again here, since a daily may have been started between the request and this press.
  if (!run.day.daily.empty()) {
    _transfer_show("Finish or leave the daily mountain first.");
    return;
  }
  const std::string bytes = std::move(received_save);
  // A moved-from string may hold anything, and an empty received_save is what says that no game is
  // waiting.
  received_save.clear();
  // The game here is on disk first; it stays there until the new one is in.
  _save_game();
  _finish_saves();
  run = game::Run{};
  if (!_load_save_bytes(bytes, true)) {
    // Checked when it came; should it fail now, the game here comes back from its save.
    run = game::Run{};
    _load_game(true);
    return _transfer_show("That game can't be loaded here. Nothing was changed.");
  }
  // The game here is kept under a name of its own, out of the saves' rotation.
  const std::string kept =
      _writes_files() ? plat.files.move_aside(SAVE_PATH, plat.clock.unix_time(), "replaced") : "";
  // The id and name change only once the save has loaded, so a failed load leaves this device's
  // own in place.
  daily_info_player = received_player;
  daily_info_name = received_name;
  _save_daily_info();
  // Comes after the old save was moved aside; any earlier, the new game would be written over it.
  _save_game();
  _apply_settings();
  if (selftest || !move_in_switch.empty())
    plat.console.print_line("TRANSFER IN " + _move_summary() + " kept " + kept);
  _close_transfer();
  _toast("Your game moved here.");
  _sfx("found");
}
