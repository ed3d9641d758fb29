/*
 * Assembles the application context from constants: two window definitions, the development server
 * address, the version, the icon and the asset table. app_context runs the address and version
 * strings through strict parsers that share parse_number. They report failure differently:
 * parse_dev_url throws, while parse_semver returns nothing and app_context turns that into an
 * exception.
 */
#include "context/app_config.h"

#include <charconv>
#include <stdexcept>

#include "context/app_info.h"

namespace murmel {
namespace {

WindowConfig main_window() {
  WindowConfig w;
  w.label = "main";
  w.url = "index.html";
  w.dragDropEnabled = false;
  w.width = 800;
  w.height = 600;
  w.title = "Speak Murmel";
  w.visible = false;
  return w;
}

WindowConfig overlay_window() {
  WindowConfig w;
  w.label = "overlay";
  w.url = "index.html#/float";
  w.dragDropEnabled = true;
  w.width = 147;
  w.height = 43;
  w.resizable = false;
  w.title = "overlay";
  w.transparent = true;
  w.visible = false;
  w.decorations = false;
  w.alwaysOnTop = true;
  w.skipTaskbar = true;
  w.shadow = false;
  w.backgroundColor = Rgba{0, 0, 0, 0};
  return w;
}

// Accepts plain decimal digits without a leading zero: "0" passes, "01" and "" do not. from_chars
// reports a value beyond 64 bits through ec, and the check on end rejects trailing characters, as
// in "12a".
std::optional<std::uint64_t> parse_number(std::string_view s) {
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// "http://localhost:1425/" -> its parts; throws on anything else.
DevServer parse_dev_url(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) throw std::invalid_argument("dev url without scheme");
  std::string_view rest = url.substr(scheme_end + 3);
  const auto path_start = rest.find('/');
  // With no slash path_start is npos, so the authority is the whole rest and the path becomes "/"
  // below.
  std::string_view authority = rest.substr(0, path_start);
  const auto colon = authority.rfind(':');
  if (colon == std::string_view::npos) throw std::invalid_argument("dev url without port");
  const auto port = parse_number(authority.substr(colon + 1));
  // Must come before the narrowing to 16 bits, which would turn 65537 into 1.
  if (!port || *port > 65535) throw std::invalid_argument("dev url with a bad port");
  return DevServer{std::string(url.substr(0, scheme_end)), std::string(authority.substr(0, colon)),
                   std::uint16_t(*port),
                   path_start == std::string_view::npos ? "/" : std::string(rest.substr(path_start))};
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  // The build part is cut first because it may itself hold a dash: "1.2.3-rc.1+b-5" gives build
  // "b-5", then pre "rc.1", and leaves "1.2.3" for the loop.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    v.build = std::string(text.substr(plus + 1));
    text = text.substr(0, plus);
  }
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(text.substr(dash + 1));
    text = text.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    const auto dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    const auto n = parse_number(text.substr(0, dot));
    if (!n) return std::nullopt;
    *parts[i] = *n;
    text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  }
  return v;
}

AppContext app_context() {
  AppContext ctx;
  ApplicationConfig& c = ctx.config;
  c.productName = APP_NAME;
  c.version = APP_VERSION;
  c.identifier = APP_IDENTIFIER;
  c.windows = {main_window(), overlay_window()};
  c.devUrl = parse_dev_url("http://localhost:1425/");
  c.frontendDist = "../dist";
  c.bundleIcons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                   "icons/icon.ico"};

  const auto version = parse_semver(APP_VERSION);
  if (!version) throw std::invalid_argument("package version does not parse");
  ctx.package = PackageMetadata{"Murmel", *version, "Murmel developers", "A magic App", "murmel"};

  const auto pixels = default_icon_pixels();
  // The icon is set only when the data holds exactly 128 * 128 * 4 = 65536 bytes; otherwise it
  // stays unset.
  if (pixels.size() == std::size_t(DEFAULT_ICON_SIZE) * DEFAULT_ICON_SIZE * 4)
    ctx.default_window_icon = Icon{pixels, DEFAULT_ICON_SIZE, DEFAULT_ICON_SIZE};
  ctx.assets = &embedded_assets();
  return ctx;
}

}  // namespace murmel
