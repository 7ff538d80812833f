// Feedback from the menu and the update notice: the feedback overlay with its
// text field and the post to the feedback address, and the start-up question
// for the latest version with the row that offers the download. Both replies
// come from outside the game, so every field is checked before it is used.
#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <string_view>

#include "drawing/crude.h"
#include "game/game.h"
#include "platform/core/clean_text.h"
#include "platform/core/strfmt.h"
#include "platform/record/record.h"
#include "sim/format.h"
#include "sim/jobs.h"

namespace {

using crude::rgb_hex;

constexpr Color PAPER = rgb_hex(0xfffbe6);
constexpr Color SEND_GREEN = rgb_hex(0x7ee081);
constexpr Color STATUS_GREY = rgb_hex(0x555555);
constexpr Color NOTE_GREY = rgb_hex(0x777777);
constexpr Color FIELD_FOCUS = rgb_hex(0x2e6be6);

constexpr double FEEDBACK_TIMEOUT = 15.0;
constexpr double VERSION_TIMEOUT = 10.0;
// The version reply is a handful of short strings; anything bigger is not one.
constexpr size_t VERSION_MAX_BODY = 16 * 1024;
constexpr int VERSION_MAX_DEPTH = 8;
// A download address longer than any real one is refused rather than shown.
constexpr size_t URL_MAX = 2048;
// The caption has room for a short version and title; the service is not
// trusted to keep them short.
constexpr size_t VERSION_SHOWN_MAX = 24;
constexpr size_t TITLE_SHOWN_MAX = 40;

constexpr const char* OPEN_STATUS =
    "What's broken, boring, too hard or too easy? Vessik reads all of it.";
constexpr const char* NO_INTERNET = "Couldn't send (no internet?).";

std::string_view trim(std::string_view s) {
  const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// Only an address under the trusted prefix, in plain printable ASCII without
// spaces, is ever shown or handed to the browser: the browser must not be
// talked into another host, a file or a command line.
bool trusted_url(const std::string& url) {
  const std::string& prefix = Game::DOWNLOAD_PREFIX;
  if (url.size() <= prefix.size() || url.size() > URL_MAX) return false;
  if (url.compare(0, prefix.size(), prefix) != 0) return false;
  for (const char ch : url) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7f || c == '\\') return false;
  }
  return true;
}

// Text from the service made fit for one line of the caption or the console:
// control characters become spaces, and it is cut to at most max_chars code
// points.
std::string shown_text(std::string_view s, size_t max_chars) {
  return platform::clean_text(s, {.max_chars = max_chars, .controls_as_spaces = true});
}

// The number of one dotted part, as its first run of digits without leading
// zeros, so that numbers of any length compare exactly ("" counts 0).
std::string_view part_number(std::string_view part) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  size_t b = 0;
  while (b < part.size() && !digit(part[b])) ++b;
  size_t e = b;
  while (e < part.size() && digit(part[e])) ++e;
  std::string_view n = part.substr(b, e - b);
  while (!n.empty() && n.front() == '0') n.remove_prefix(1);
  return n;
}

int compare_numbers(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Splits at the next "." and advances; an exhausted text gives empty parts.
std::string_view next_part(std::string_view& rest, bool& more) {
  if (!more) return {};
  const size_t dot = rest.find('.');
  std::string_view part = rest.substr(0, dot);
  if (dot == std::string_view::npos) {
    more = false;
    rest = {};
  } else {
    rest.remove_prefix(dot + 1);
  }
  return part;
}

ui::Button* caption_button(Game& g, ui::Widget* parent, const std::string& caption, Color fill,
                           int size, std::function<void()> action) {
  ui::Button* b = g._button(parent, std::move(action), fill, size);
  b->set_text(caption);
  return b;
}

// The top inset that keeps the panel clear of a notch; desktops have none.
double safe_top(Game& g) {
  if (!g.plat.device.is_mobile()) return 0.0;
  return std::max(0.0, g.plat.device.safe_area(g.viewport).pos.y);
}

}  // namespace

bool Game::version_newer(const std::string& a, const std::string& b) {
  std::string_view ra = a, rb = b;
  bool more_a = true, more_b = true;
  while (more_a || more_b) {
    const int c =
        compare_numbers(part_number(next_part(ra, more_a)), part_number(next_part(rb, more_b)));
    if (c != 0) return c > 0;
  }
  return false;
}

void Game::_build_feedback() {
  if (!hud) return;
  feedback_ui.fb_layer = hud->add<ui::Overlay>(Color{0, 0, 0, 0.5});
  feedback_ui.fb_layer->hide();
  // The column keeps the panel 30 px from the sides and 60 px from the top on
  // any screen, as wide as the leaderboard's; its height is what it holds.
  auto* column = feedback_ui.fb_layer->add<ui::VBox>();
  column->set_fill_parent(true, {30, 60, 30, 0});
  auto* panel = column->add<ui::Panel>(_sticker(PAPER, 22));
  auto* stack = panel->add<ui::VBox>(14);

  ui::Label* title = _label(stack, 34, crude::INK, 0);
  title->set_text("FEEDBACK FOR VESSIK");

  feedback_ui.fb_text = stack->add<ui::TextArea>(26);
  feedback_ui.fb_text->set_min_size({0, 260});
  feedback_ui.fb_text->set_placeholder("Type here...");
  ui::StyleBox field = _sticker(crude::WHITE, 12);
  field.border_width = 3.0;
  field.margin = ui::Margins::all(12.0);
  field.shadow = Color{0, 0, 0, 0};
  ui::StyleBox focused = field;
  focused.border = FIELD_FOCUS;
  feedback_ui.fb_text->set_styles(field, focused);

  feedback_ui.fb_status = _label(stack, 20, STATUS_GREY, 0);
  feedback_ui.fb_status->set_wrap(true);

  auto* buttons = stack->add<ui::HBox>(12);
  feedback_ui.fb_send =
      caption_button(*this, buttons, "SEND", SEND_GREEN, 25, [this] { _send_feedback(); });
  feedback_ui.fb_send->set_min_size({0, 76});
  feedback_ui.fb_close =
      caption_button(*this, buttons, "CLOSE", crude::YELLOW, 25, [this] { _close_feedback(); });
  feedback_ui.fb_close->set_min_size({0, 76});

  ui::Label* note = _label(stack, 17, NOTE_GREY, 0);
  note->set_wrap(true);
  note->set_text(
      "Sends your message plus the game version, where you are in the game and your phone "
      "model. Nothing else.");

  // The update notice's row was placed by the HUD; its contents are made here.
  if (auto* upd = dynamic_cast<ui::Stack*>(hud_ui.upd_row)) {
    upd->set_separation(8);
    feedback_ui.upd_btn =
        caption_button(*this, upd, "", crude::YELLOW, 22, [this] { _on_update_pressed(); });
    feedback_ui.upd_btn->set_min_size({0, 64});
    ui::Button* later = caption_button(*this, upd, "LATER", crude::WHITE, 22, [this] {
      if (hud_ui.upd_row) hud_ui.upd_row->hide();
    });
    later->set_expand_h(false);
    later->set_min_size({120, 64});
  }
}

void Game::_open_feedback() {
  if (!feedback_ui.fb_layer) return;
  if (auto* column = feedback_ui.fb_layer->children().empty()
                         ? nullptr
                         : feedback_ui.fb_layer->children()[0].get())
    column->set_fill_parent(true, {30, 60 + safe_top(*this), 30, 0});
  feedback_ui.fb_text->set_text("");
  feedback_ui.fb_status->set_text(OPEN_STATUS);
  feedback_ui.fb_send->set_disabled(false);
  feedback_ui.fb_layer->show();
  run.carry.digging = false;
  feedback_ui.fb_text->grab_focus();
}

void Game::_close_feedback() {
  if (!feedback_ui.fb_layer) return;
  feedback_ui.fb_text->release_focus();
  feedback_ui.fb_layer->hide();
}

void Game::_send_feedback() {
  if (!feedback_ui.fb_text) return;
  const std::string text(trim(feedback_ui.fb_text->text()));
  if (text.empty()) {
    feedback_ui.fb_status->set_text("Type something first.");
    return;
  }
  const size_t tool = size_t(std::clamp(run.progress.tool_idx, 0, int(content::TOOLS.size()) - 1));
  const size_t rank =
      size_t(std::clamp(run.progress.kyle_rank, 0, int(content::KYLE_RANKS.size()) - 1));
  const std::string info = platform::strfmt(
      "Globe %d | %s | %s | %d Kyles (%s) | %s | %s", run.career.globe + 1,
      std::string(_job(run).title).c_str(), std::string(content::TOOLS[tool].name).c_str(),
      run.progress.kyles, std::string(content::KYLE_RANKS[rank].name).c_str(),
      game::_fmt(run.progress.cash).c_str(), plat.device.model_name().c_str());

  // One message at a time: a second SEND while the first is under way is refused like any
  // request that cannot start.
  if (fb_http != 0) {
    feedback_ui.fb_status->set_text(NO_INTERNET);
    return;
  }
  nlohmann::json body = nlohmann::json::object();
  body["game"] = "quellmark";
  body["version"] = VERSION;
  body["info"] = info;
  body["text"] = text;
  platform::HttpRequest req;
  req.method = "POST";
  req.url = FEEDBACK_URL;
  req.headers = {"Content-Type: application/json"};
  // Typed or IME text may hold broken UTF-8; it is replaced, never thrown over.
  req.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  req.timeout_s = FEEDBACK_TIMEOUT;
  req.max_body = 16 * 1024;
  fb_http = plat.http.send(req, [this](const platform::HttpResponse& r) { _on_feedback_sent(r); });
  if (fb_http == 0) {
    feedback_ui.fb_status->set_text(NO_INTERNET);
    return;
  }
  feedback_ui.fb_send->set_disabled(true);
  feedback_ui.fb_status->set_text("Sending...");
}

void Game::_on_feedback_sent(const platform::HttpResponse& r) {
  fb_http = 0;
  if (!feedback_ui.fb_send) return;
  feedback_ui.fb_send->set_disabled(false);
  if (r.status == 200) {
    feedback_ui.fb_status->set_text(
        "Sent! Thanks. Dave says thanks too, but he says that about everything.");
    feedback_ui.fb_text->set_text("");
    _sfx("found");
  } else if (r.status == 429) {
    feedback_ui.fb_status->set_text("Whoa, slow down. Try again in a minute.");
  } else if (r.status == 0) {
    // No reply at all has no error number worth showing.
    feedback_ui.fb_status->set_text("Couldn't reach the server (no internet?). Try again later.");
  } else {
    feedback_ui.fb_status->set_text(
        platform::strfmt("Couldn't send (error %d). Try again later.", r.status));
  }
}

void Game::_ask_version() {
  if (upd_req != 0 || !_net_ok()) return;
  platform::HttpRequest req;
  req.method = "GET";
  req.url = api_base + "/api/version?game=quellmark";
  req.timeout_s = VERSION_TIMEOUT;
  req.max_body = VERSION_MAX_BODY;
  upd_req = plat.http.send(req, [this](const platform::HttpResponse& r) {
    upd_waiting = false;
    _on_update_info(r);
  });
  upd_waiting = upd_req != 0;
}

void Game::_on_update_info(const platform::HttpResponse& r) {
  if (r.status != 200) return;
  const std::optional<nlohmann::json> parsed =
      platform::parse_json_bounded(r.body, VERSION_MAX_DEPTH);
  if (!parsed || !parsed->is_object()) return;
  const nlohmann::json& reply = *parsed;
  // A field of the wrong type means the reply is not one the game understands.
  const auto url_it = reply.find("url");
  if (url_it == reply.end() || !url_it->is_string()) return;
  const std::string url = url_it->get<std::string>();
  if (!trusted_url(url)) return;
  std::string version;
  bool has_version = false;
  if (const auto it = reply.find("version"); it != reply.end()) {
    if (!it->is_string()) return;
    version = it->get<std::string>();
    has_version = true;
  }
  std::string title;
  if (const auto it = reply.find("title"); it != reply.end()) {
    if (!it->is_string()) return;
    title = it->get<std::string>();
  }
  const bool newer = version_newer(version, VERSION);
  if (selftest) {
    plat.console.print_line(
        platform::strfmt("UPDATE mine %s latest %s -> %s", VERSION,
                         has_version ? shown_text(version, VERSION_SHOWN_MAX).c_str() : "?",
                         newer ? "banner" : "none"));
  }
  if (newer) _show_update(version, title, url);
}

void Game::_show_update(const std::string& version, const std::string& title,
                        const std::string& url) {
  if (!feedback_ui.upd_btn || !hud_ui.upd_row || !trusted_url(url)) return;
  upd_url = url;
  const std::string shown_title = shown_text(title, TITLE_SHOWN_MAX);
  feedback_ui.upd_btn->set_text(
      platform::strfmt("NEW v%s%s! TAP TO UPDATE", shown_text(version, VERSION_SHOWN_MAX).c_str(),
                       shown_title.empty() ? "" : (": " + shown_title).c_str()));
  hud_ui.upd_row->show();
}

void Game::_on_update_pressed() {
  if (hud_ui.upd_row) hud_ui.upd_row->hide();
  if (trusted_url(upd_url)) plat.device.open_url(upd_url);
}
