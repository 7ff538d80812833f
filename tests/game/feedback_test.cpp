// Feedback and the update notice: comparing versions, which version replies
// raise the notice (and which hostile or broken ones are ignored), what its
// buttons do, where the version question goes, and the feedback form's body,
// headers, states and failures.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "game/game.h"
#include "tests/support/test_platform.h"

namespace {

using testsupport::RecordingHttp;
using testsupport::TestGame;
using testsupport::TestPlatform;

// Path and query without a host: sent_to matches it as the end of a URL, so it finds the request
// whichever server was asked, and the tests put an origin or an --api address in front of it for
// the full URL.
const std::string VERSION_PATH = "/api/version?game=quellmark";

// The requests sent to a URL ending in `tail`.
std::vector<const RecordingHttp::Sent*> sent_to(const RecordingHttp& http,
                                                const std::string& tail) {
  // The pointers lead into http.sent itself, so ask for a fresh list after another request goes
  // out instead of holding on to an old one.
  std::vector<const RecordingHttp::Sent*> out;
  // The length check comes first because size() is unsigned: for a URL shorter than the tail, the
  // subtraction would wrap around to a huge offset.
  for (const auto& s : http.sent)
    if (s.req.url.size() >= tail.size() &&
        s.req.url.compare(s.req.url.size() - tail.size(), tail.size(), tail) == 0)
      out.push_back(&s);
  return out;
}

// Gives 0 both when no version question was sent and when more than one was, so a caller that
// asserts a non-zero id has also checked that the game asked exactly once.
int version_request(TestGame& t) {
  const auto reqs = sent_to(t.tp.http, VERSION_PATH);
  return reqs.size() == 1 ? reqs[0]->id : 0;
}

// A network that refuses every request at once.
class RefusingHttp : public platform::Http {
 public:
  // The callback is dropped and never runs, so the returned 0 is the only sign the game gets that
  // nothing was started.
  int send(const platform::HttpRequest&, Callback) override { return 0; }
  void cancel(int) override {}
  void poll() override {}
};

TEST(FeedbackVersion, ComparesDottedVersions) {
  struct Case {
    const char* a;
    const char* b;
    bool newer;
  };
  // Missing or empty parts count as 0: "1..2" reads as 1, 0, 2 and beats 1, 0, 1 on the last part,
  // while "1.2" equals "1.2.0" in both directions. "dev" has no digits and so equals "0".
  // 18446744073709551616 is 2 to the 64th, one more than an unsigned 64-bit integer holds. Leading
  // zeros add nothing, so a long run of them ending in 1 is still less than 2.
  const Case cases[] = {
      {"0.10.1", "0.9.7", true},
      {"0.9.7", "0.10.1", false},
      {"1.2", "1.2.0", false},
      {"1.2.0", "1.2", false},
      {"1.4", "1.4.0", false},
      {"1.4.0.1", "1.4.0", true},
      {"0.0.1", "dev", true},
      {"0", "dev", false},
      {"", "", false},
      {"", "0.1", false},
      {"0.1", "", true},
      {"1..2", "1.0.1", true},
      {"1.x.3", "1.0.2", true},  // a part without digits counts 0
      {"2rc1", "2", false},      // the first run of digits is the part's number
      {"007", "7", false},
      {"1.10", "1.9", true},
      // Numbers far past any integer type still compare exactly.
      {"99999999999999999999999999999999999", "99999999999999999999999999999999998", true},
      {"18446744073709551616", "18446744073709551615", true},
      {"1.00000000000000000000000000000000001", "1.2", false},
      {"...", "0", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Game::version_newer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

TEST(FeedbackUpdate, ShowsOnlyNewerVersionsWithTrustedAddresses) {
  const std::string ok_url = Game::DOWNLOAD_PREFIX + "quellmark-0.10.1.apk";
  // The look-alike case continues this text with more host name, which a plain comparison with the
  // start of the origin would let through. The plain http case cuts the first five characters, the
  // length of "https", and puts "http" in their place.
  const std::string origin = Game::SERVICE_ORIGIN;
  struct Case {
    std::string name;
    int status;
    std::string body;
    std::string caption;  // "" when the row stays hidden
  };
  const auto reply = [](const nlohmann::json& j) { return j.dump(); };
  // The malformed replies and bad addresses mostly carry version 9, which is newer than the game's
  // own, so the flaw in the case's name is what has to keep the row hidden. The NUL is added as a
  // one-character string because a literal would end at it; dump() escapes it, so it survives
  // parsing and the address check has to refuse it.
  const std::vector<Case> cases = {
      {"newer with title", 200,
       reply({{"version", "0.10.1"}, {"title", "Snow day"}, {"url", ok_url}}),
       "NEW v0.10.1: Snow day! TAP TO UPDATE"},
      {"newer without title", 200, reply({{"version", "2.0"}, {"url", ok_url}}),
       "NEW v2.0! TAP TO UPDATE"},
      {"not newer", 200, reply({{"version", "0.0"}, {"url", ok_url}}), ""},
      {"no version", 200, reply({{"url", ok_url}}), ""},
      {"other status", 500, reply({{"version", "9"}, {"url", ok_url}}), ""},
      {"no reply", 0, "", ""},
      {"not json", 200, "<html>hi</html>", ""},
      {"trailing junk", 200, reply({{"version", "9"}, {"url", ok_url}}) + "x", ""},
      {"array", 200, "[1,2,3]", ""},
      {"no url", 200, reply({{"version", "9"}}), ""},
      {"url not a string", 200, reply({{"version", "9"}, {"url", 5}}), ""},
      {"version not a string", 200, reply({{"version", 9}, {"url", ok_url}}), ""},
      {"title not a string", 200, reply({{"version", "9"}, {"title", {1}}, {"url", ok_url}}), ""},
      {"other host", 200, reply({{"version", "9"}, {"url", "https://evil.example/x.apk"}}), ""},
      {"look-alike host", 200, reply({{"version", "9"}, {"url", origin + ".evil.example/x"}}), ""},
      {"plain http", 200, reply({{"version", "9"}, {"url", "http" + origin.substr(5) + "/x"}}), ""},
      {"prefix only", 200, reply({{"version", "9"}, {"url", Game::DOWNLOAD_PREFIX}}), ""},
      {"space in url", 200, reply({{"version", "9"}, {"url", ok_url + " --x"}}), ""},
      {"newline in url", 200, reply({{"version", "9"}, {"url", ok_url + "\nx"}}), ""},
      {"nul in url", 200, reply({{"version", "9"}, {"url", ok_url + std::string(1, '\0')}}), ""},
      {"too deep", 200, std::string(200, '[') + std::string(200, ']'), ""},
      // The service is not trusted to keep the caption on one short line.
      {"control characters in title", 200,
       reply({{"version", "3"}, {"title", "a\nb\tc"}, {"url", ok_url}}),
       "NEW v3: a b c! TAP TO UPDATE"},
      {"long title", 200,
       reply({{"version", "3"}, {"title", std::string(500, 'z')}, {"url", ok_url}}),
       "NEW v3: " + std::string(40, 'z') + "! TAP TO UPDATE"},
  };
  // A new game for each case, since the version is asked once per start and a row shown by one
  // case would still be visible in the next.
  for (const Case& c : cases) {
    TestGame t;
    Game& g = *t.game;
    const int id = version_request(t);
    ASSERT_NE(id, 0) << c.name;
    t.tp.http.reply(id, c.status, c.body);
    EXPECT_EQ(g.hud_ui.upd_row->visible(), !c.caption.empty()) << c.name;
    if (!c.caption.empty()) {
      EXPECT_EQ(g.feedback_ui.upd_btn->text(), c.caption) << c.name;
      EXPECT_EQ(g.upd_url, ok_url) << c.name;
    }
    // A reply may raise the notice but must not open the address by itself; that waits for the
    // player's tap.
    EXPECT_TRUE(t.tp.device.opened.empty()) << c.name;
  }
}

TEST(FeedbackUpdate, ButtonsOpenTheAddressOrJustHide) {
  TestGame t;
  Game& g = *t.game;
  const std::string url = Game::DOWNLOAD_PREFIX + "get";
  // Calling _show_update directly skips the network and the version comparison, so this test
  // covers just the row, its buttons and the address check.
  g._show_update("1.0", "", url);
  ASSERT_TRUE(g.hud_ui.upd_row->visible());
  g.feedback_ui.upd_btn->activate();
  EXPECT_FALSE(g.hud_ui.upd_row->visible());
  EXPECT_EQ(t.tp.device.opened, std::vector<std::string>{url});

  g._show_update("1.1", "", url);
  ui::Button* later = nullptr;
  // The row's children are searched by caption for the second button, and the assertion below
  // stops the test if the caption or the nesting changes.
  for (const auto& ch : g.hud_ui.upd_row->children())
    if (auto* b = dynamic_cast<ui::Button*>(ch.get()); b && b->text() == "LATER") later = b;
  ASSERT_NE(later, nullptr);
  later->activate();
  EXPECT_FALSE(g.hud_ui.upd_row->visible());
  EXPECT_EQ(t.tp.device.opened.size(), 1u);

  // An address from anywhere else is neither shown nor opened.
  g._show_update("9.0", "", "https://evil.example/x");
  EXPECT_FALSE(g.hud_ui.upd_row->visible());
  // Writing the field by hand goes around the check in _show_update, so this proves that the press
  // handler checks the address again before opening it.
  g.upd_url = "https://evil.example/x";
  g._on_update_pressed();
  EXPECT_EQ(t.tp.device.opened.size(), 1u);
}

TEST(FeedbackUpdate, WhereTheVersionQuestionGoes) {
  struct Case {
    std::vector<std::string> args;
    bool play_tag;
    std::string url;  // "" when nothing is asked
  };
  const std::string api = "http://127.0.0.1:8123";
  // A normal start asks the service unless the device has the play tag. Self-test and screenshot
  // runs stay quiet unless --api names a server, and the screenshot of the update notice stays
  // quiet even then, because it shows a built-in sample.
  const std::vector<Case> cases = {
      {{"--fresh"}, false, Game::SERVICE_ORIGIN + VERSION_PATH},
      {{"--fresh"}, true, ""},
      {{"--selftest"}, false, ""},
      {{"--shot=/tmp/quellmark-fb-test.png"}, false, ""},
      {{"--selftest", "--api=" + api}, false, api + VERSION_PATH},
      {{"--shot=/tmp/quellmark-fb-test.png", "--api=" + api}, false, api + VERSION_PATH},
      {{"--shot=/tmp/quellmark-fb-test.png", "--shot-event=update", "--api=" + api}, false, ""},
  };
  for (const Case& c : cases) {
    TestPlatform tp;
    // The tag has to be set before startup(), which is where the question is sent; that is why the
    // platform and game are built by hand here.
    tp.device.play_tag = c.play_tag;
    platform::Platform plat = tp.platform();
    Game g(plat);
    g.startup(c.args);
    const auto reqs = sent_to(tp.http, VERSION_PATH);
    const std::string what = c.args.back();
    if (c.url.empty()) {
      EXPECT_TRUE(reqs.empty()) << what;
      continue;
    }
    ASSERT_EQ(reqs.size(), 1u) << what;
    EXPECT_EQ(reqs[0]->req.method, "GET");
    EXPECT_EQ(reqs[0]->req.url, c.url) << what;
    EXPECT_DOUBLE_EQ(reqs[0]->req.timeout_s, 10.0);
    // Asked once per start.
    g._ask_version();
    EXPECT_EQ(sent_to(tp.http, VERSION_PATH).size(), 1u) << what;
  }
}

TEST(FeedbackUpdate, ScreenshotShowsTheSampleAndSelfTestReports) {
  // No reply is given here: the screenshot event fills the row from its own sample.
  TestGame shot({"--shot=/tmp/quellmark-fb-test.png", "--shot-event=update"});
  EXPECT_TRUE(shot.game->hud_ui.upd_row->visible());
  EXPECT_EQ(shot.game->feedback_ui.upd_btn->text(), "NEW v0.10.1: Snow day! TAP TO UPDATE");
  EXPECT_EQ(shot.game->upd_url, Game::DOWNLOAD_PREFIX + "x.apk");

  TestGame t({"--selftest", "--api=http://127.0.0.1:8123"});
  const int id = version_request(t);
  ASSERT_NE(id, 0);
  t.tp.http.reply(id, 200,
                  nlohmann::json{{"version", "4.5"}, {"url", Game::DOWNLOAD_PREFIX + "a"}}.dump());
  EXPECT_TRUE(t.tp.console.has_line_starting(std::string("UPDATE mine ") + Game::VERSION +
                                             " latest 4.5 -> banner"));
  // A reply without a version is still reported, with "?" in place of the number and "none" as the
  // outcome, so a self-test run prints a line either way.
  TestGame none({"--selftest", "--api=http://127.0.0.1:8123"});
  none.tp.http.reply(version_request(none), 200,
                     nlohmann::json{{"url", Game::DOWNLOAD_PREFIX + "a"}}.dump());
  EXPECT_TRUE(none.tp.console.has_line_starting(std::string("UPDATE mine ") + Game::VERSION +
                                                " latest ? -> none"));
}

TEST(Feedback, OpeningStartsAFreshMessageAboveTheMenu) {
  TestGame t;
  Game& g = *t.game;
  g._open_menu();
  ui::Button* open = nullptr;
  // The button can sit at any depth under the menu layer, so the search calls itself; it is a
  // std::function because a lambda cannot refer to itself by name while it is being initialised.
  std::function<void(ui::Widget*)> find = [&](ui::Widget* w) {
    if (auto* b = dynamic_cast<ui::Button*>(w); b && b->text() == "SEND FEEDBACK TO VESSIK")
      open = b;
    for (const auto& ch : w->children()) find(ch.get());
  };
  find(g.panels_ui.menu_layer);
  ASSERT_NE(open, nullptr);
  open->activate();
  EXPECT_TRUE(g.feedback_ui.fb_layer->visible());
  EXPECT_TRUE(g.panels_ui.menu_layer->visible());
  EXPECT_TRUE(g._overlay_open());
  EXPECT_TRUE(g.feedback_ui.fb_text->has_focus());
  // The text goes through the game's own input path, not set_text, so it arrives only if opening
  // the panel really gave the field the focus.
  g.text_input("hello");
  EXPECT_EQ(g.feedback_ui.fb_text->text(), "hello");
  g._close_feedback();
  EXPECT_FALSE(g.feedback_ui.fb_layer->visible());
  EXPECT_FALSE(g.feedback_ui.fb_text->has_focus());
  g._open_feedback();
  EXPECT_EQ(g.feedback_ui.fb_text->text(), "");
  EXPECT_EQ(g.feedback_ui.fb_status->text(),
            "What's broken, boring, too hard or too easy? Vessik reads all of it.");
  EXPECT_FALSE(g.feedback_ui.fb_send->disabled());
  // The feedback overlay lies above the menu.
  int menu = -1, fb = -1;
  // Position in the hud's child list decides what lies on top: the later child covers the earlier
  // one. If the feedback layer is not a direct child of the hud, fb stays -1 and the check fails.
  for (size_t i = 0; i < g.hud->children().size(); ++i) {
    if (g.hud->children()[i].get() == g.panels_ui.menu_layer) menu = int(i);
    if (g.hud->children()[i].get() == g.feedback_ui.fb_layer) fb = int(i);
  }
  EXPECT_GT(fb, menu);
}

TEST(Feedback, SendsTheMessageWithWhereThePlayerStands) {
  // Even with another score service, feedback goes to its own fixed address.
  TestGame t({"--fresh", "--api=http://127.0.0.1:8123"});
  Game& g = *t.game;
  // The globe is counted from 0 here and from 1 in the message, so 1 is sent as "Globe 2". The
  // cash is shortened in the same way as on screen-sized text: 35200 becomes "$35.2k".
  g.run.career.globe = 1;
  g.run.progress.job_idx = 5;
  g.run.progress.tool_idx = game::FLAMER;
  g.run.progress.kyles = 12;
  g.run.progress.kyle_rank = 2;
  g.run.progress.cash = 35200.0;
  g._open_feedback();
  // White space is trimmed at both ends only. The tab inside the message, the quotes and the
  // non-ASCII letter have to come back unchanged after the JSON round trip.
  g.feedback_ui.fb_text->set_text("  \n The dragon is \"too\" hot\tü \n\n");
  g._send_feedback();
  const auto reqs = sent_to(t.tp.http, "/feedback");
  ASSERT_EQ(reqs.size(), 1u);
  const platform::HttpRequest& req = reqs[0]->req;
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.url, Game::FEEDBACK_URL);
  EXPECT_EQ(req.headers, std::vector<std::string>{"Content-Type: application/json"});
  EXPECT_DOUBLE_EQ(req.timeout_s, 15.0);
  // With exceptions turned off, a body that is not JSON gives a discarded value, and the next
  // assertion then fails and prints the body.
  const nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
  ASSERT_TRUE(body.is_object()) << req.body;
  // The exact count makes the test fail if a further field is ever sent along with the player's
  // message.
  EXPECT_EQ(body.size(), 4u);
  EXPECT_EQ(body.value("game", ""), "quellmark");
  EXPECT_EQ(body.value("version", ""), Game::VERSION);
  EXPECT_EQ(body.value("info", ""),
            "Globe 2 | The North Pole | Flamethrower | 12 Kyles (Sir Kyle) | $35.2k | Test Device");
  EXPECT_EQ(body.value("text", ""), "The dragon is \"too\" hot\tü");
  EXPECT_EQ(g.feedback_ui.fb_status->text(), "Sending...");
  EXPECT_TRUE(g.feedback_ui.fb_send->disabled());
}

TEST(Feedback, RepliesAndFailuresShowInTheStatusLine) {
  struct Case {
    int status;
    std::string line;
  };
  const Case cases[] = {
      {200, "Sent! Thanks. Dave says thanks too, but he says that about everything."},
      {429, "Whoa, slow down. Try again in a minute."},
      {500, "Couldn't send (error 500). Try again later."},
      {0, "Couldn't reach the server (no internet?). Try again later."},
  };
  for (const Case& c : cases) {
    TestGame t;
    Game& g = *t.game;
    g._open_feedback();
    g.text_input("Kyles are great");
    g._send_feedback();
    const auto reqs = sent_to(t.tp.http, "/feedback");
    ASSERT_EQ(reqs.size(), 1u);
    // -1 stands for a sound that is not loaded; the check on found below keeps that from passing
    // as a match.
    const int found = g.players.count("found") ? g.players.at("found") : -1;
    const size_t plays_before = t.tp.audio.played.size();
    t.tp.http.reply(reqs[0]->id, c.status, "{}");
    EXPECT_EQ(g.feedback_ui.fb_status->text(), c.line) << c.status;
    EXPECT_FALSE(g.feedback_ui.fb_send->disabled()) << c.status;
    // The text is cleared only after a 200, so a player whose message failed can send it again
    // without retyping.
    EXPECT_EQ(g.feedback_ui.fb_text->text(), c.status == 200 ? "" : "Kyles are great") << c.status;
    // The count taken before the reply matters: without it, a "found" sound played earlier could
    // pass for the one that marks success.
    const bool played_found =
        t.tp.audio.played.size() > plays_before && t.tp.audio.played.back() == found && found >= 0;
    EXPECT_EQ(played_found, c.status == 200) << c.status;
  }
}

TEST(Feedback, RefusedAndEmptyMessagesSendNothing) {
  TestGame t;
  Game& g = *t.game;
  g._open_feedback();
  // A message of nothing but white space is empty once trimmed, so the game asks for text and
  // makes no request.
  g.feedback_ui.fb_text->set_text(" \n\t \r\n ");
  g._send_feedback();
  EXPECT_EQ(g.feedback_ui.fb_status->text(), "Type something first.");
  EXPECT_TRUE(sent_to(t.tp.http, "/feedback").empty());

  // A second message while the first is under way cannot start; the first one's reply still
  // lands after the panel was closed and opened again.
  g.feedback_ui.fb_text->set_text("first");
  g._send_feedback();
  g._close_feedback();
  g._open_feedback();
  // Reopening emptied the field and enabled the button, but the first request is still pending, so
  // this attempt is turned down and the request count stays at 1.
  g.feedback_ui.fb_text->set_text("second");
  g._send_feedback();
  EXPECT_EQ(g.feedback_ui.fb_status->text(), "Couldn't send (no internet?).");
  EXPECT_FALSE(g.feedback_ui.fb_send->disabled());
  const auto reqs = sent_to(t.tp.http, "/feedback");
  ASSERT_EQ(reqs.size(), 1u);
  t.tp.http.reply(reqs[0]->id, 200, "");
  // The reply to the first message ends the wait and also clears the field, so the text must be
  // set again before the next send, which brings the count to 2.
  g.feedback_ui.fb_text->set_text("second");
  g._send_feedback();
  EXPECT_EQ(sent_to(t.tp.http, "/feedback").size(), 2u);

  // A network that refuses at once.
  TestPlatform tp;
  // Declared before the game so that it is destroyed after it; the platform below takes it in
  // place of the recording network.
  RefusingHttp refusing;
  platform::Platform plat{tp.clock,  *tp.files,    tp.audio,   refusing,
                          tp.device, *tp.graphics, tp.console, tp.frames};
  Game off(plat);
  off.startup({"--fresh"});
  off._open_feedback();
  off.feedback_ui.fb_text->set_text("hello");
  off._send_feedback();
  EXPECT_EQ(off.feedback_ui.fb_status->text(), "Couldn't send (no internet?).");
  EXPECT_FALSE(off.feedback_ui.fb_send->disabled());
  // Back at 0, so the refused attempt does not count as a request under way and cannot block the
  // next one.
  EXPECT_EQ(off.fb_http, 0);
}

}  // namespace

TEST(Feedback, PanelSpansTheScreenLessThirtyEachSideLikeTheLeaderboard) {
  for (const Vec2 viewport : {Vec2{720, 1280}, Vec2{900, 1280}, Vec2{1200, 1280}}) {
    SCOPED_TRACE(testing::Message() << viewport.x << "x" << viewport.y);
    TestGame t;
    Game& g = *t.game;
    g.set_viewport(viewport);
    g._open_feedback();
    g._open_leaderboard(Board::Daily);
    // The rectangles read below depend on a layout pass after the viewport change and the opening
    // of both panels.
    g.hud->layout();
    for (ui::Widget* layer : {g.feedback_ui.fb_layer, g.board_ui.lb_layer}) {
      // The panel is the first child of the layer's first child; the cast below stops the test if
      // that nesting changes.
      const ui::Widget* panel = layer->children()[0]->children()[0].get();
      ASSERT_NE(dynamic_cast<const ui::Panel*>(panel), nullptr);
      // Thirty on each side takes 60 off the width: a 720 wide screen gives a panel of 660, and a
      // 1200 wide one gives 1140, so there is no upper limit within these sizes.
      EXPECT_EQ(panel->global_rect().pos.x, 30.0);
      EXPECT_EQ(panel->global_rect().size.x, viewport.x - 60.0);
    }
  }
}
