// Finding the bundled font folder and registering its files with fontconfig.
#include "platform/cairo/fonts.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>
#include <vector>

namespace platform {

namespace fs = std::filesystem;

namespace {

// The error_code overload turns a missing or unreadable folder into a plain false instead of an
// exception, so find_font_dir can go on to its next candidate.
bool has_game_font(const fs::path& dir) {
  std::error_code ec;
  return fs::is_regular_file(dir / GAME_FONT_FILE, ec);
}

bool is_font_file(const fs::path& p) {
  // Only ASCII letters are lowered, whatever the locale: "A.TTF" gives ".ttf" and is accepted.
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return ext == ".ttf" || ext == ".otf";
}

}  // namespace

bool register_game_fonts(const std::string& font_dir) {
  if (font_dir.empty()) return false;
  std::error_code ec;
  std::vector<fs::path> files;
  // A folder that cannot be opened sets ec, so the loop never runs and the function ends up
  // returning false.
  for (fs::directory_iterator it(font_dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec) && is_font_file(it->path())) files.push_back(it->path());
  }
  // Directory order is unspecified; sorting makes files reach fontconfig in the same order on each
  // run.
  std::sort(files.begin(), files.end());

  // Fontconfig would list a file added twice twice; remember what is in.
  static std::set<std::string> registered;
  FcConfig* config = FcConfigGetCurrent();
  if (!config) return false;
  bool any = false, added = false;
  for (const fs::path& f : files) {
    // The normalised absolute path is the key, so "fonts/a.ttf" and "fonts/../fonts/a.ttf" count
    // as one file.
    std::string path = fs::absolute(f, ec).lexically_normal().string();
    if (ec) path = f.string();
    if (registered.count(path)) {
      // Counts as success but leaves `added` alone: a repeated call returns true without making
      // Pango drop its font lists.
      any = true;
      continue;
    }
    // A file fontconfig refuses is not remembered, so a later call tries it again.
    if (FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(path.c_str()))) {
      registered.insert(path);
      any = added = true;
    }
  }
  // A font map made before this call keeps its old font lists until told;
  // text already measured or cached by then stays as it was.
  if (added) {
    PangoFontMap* map = pango_cairo_font_map_get_default();
    if (PANGO_IS_FC_FONT_MAP(map)) pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(map));
  }
  return any;
}

std::string find_font_dir(const std::string& exe_path) {
  std::vector<fs::path> candidates;
  if (!exe_path.empty()) {
    std::error_code ec;
    fs::path exe = fs::absolute(fs::path(exe_path), ec);
    // For /opt/bin/game this is /opt/bin/../share/quellmark/fonts, returned below as
    // /opt/share/quellmark/fonts. A relative exe_path is taken from the current folder.
    if (!ec) candidates.push_back(exe.parent_path() / ".." / "share" / "quellmark" / "fonts");
  }
  candidates.push_back(fs::path(QUELLMARK_SOURCE_DIR) / "fonts");
  candidates.push_back(fs::path(QUELLMARK_DATA_INSTALL_DIR) / "fonts");
  for (const fs::path& dir : candidates) {
    if (has_game_font(dir)) return dir.lexically_normal().string();
  }
  return {};
}

std::string resolve_font_family(const Font& font, int size) {
  PangoFontMap* map = pango_cairo_font_map_get_default();
  PangoContext* ctx = pango_font_map_create_context(map);
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, font.family.c_str());
  pango_font_description_set_weight(desc, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  // Sizes below 1 count as 1; 32 becomes 32 * 1024 = 32768 Pango units.
  pango_font_description_set_absolute_size(desc, double(std::max(size, 1)) * PANGO_SCALE);
  std::string family;
  if (PangoFont* f = pango_font_map_load_font(map, ctx, desc)) {
    PangoFontDescription* got = pango_font_describe(f);
    // The name belongs to `got`, so it is copied before `got` is freed.
    if (const char* name = pango_font_description_get_family(got)) family = name;
    pango_font_description_free(got);
    g_object_unref(f);
  }
  pango_font_description_free(desc);
  // The context is ours to release; the default font map belongs to Pango and is not.
  g_object_unref(ctx);
  return family;
}

}  // namespace platform
