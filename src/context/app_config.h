// The compiled-in application context: configuration, the two window
// definitions, package metadata, the default window icon and the asset table.
// Built once by app_context() on the context thread; read-only afterwards.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "context/asset_table.h"

namespace murmel {

struct Rgba {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 0;
  bool operator==(const Rgba&) const = default;
};

enum class TitleBarStyle { Default };
enum class ScrollBarStyle { Default };

// One window as the framework creates it; an unset optional keeps the
// framework's behaviour for that field.
struct WindowConfig {
  std::string label;
  bool create = true;
  std::string url;
  std::optional<std::string> userAgent;
  bool dragDropEnabled = true;
  bool center = false;
  std::optional<double> x, y;
  double width = 800, height = 600;
  std::optional<double> minWidth, minHeight, maxWidth, maxHeight;
  std::optional<bool> preventOverflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title;
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool alwaysOnBottom = false;
  bool alwaysOnTop = false;
  bool visibleOnAllWorkspaces = false;
  bool contentProtected = false;
  bool skipTaskbar = false;
  std::optional<std::string> windowClassname;
  std::optional<std::string> theme;
  TitleBarStyle titleBarStyle = TitleBarStyle::Default;
  std::optional<std::pair<double, double>> trafficLightPosition;
  bool hiddenTitle = false;
  bool acceptFirstMouse = false;
  std::optional<std::string> tabbingIdentifier;
  std::optional<std::string> additionalBrowserArgs;
  bool shadow = true;
  std::optional<std::string> windowEffects;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<std::string> proxyUrl;
  bool zoomHotkeysEnabled = false;
  bool browserExtensionsEnabled = false;
  bool useHttpsScheme = false;
  std::optional<bool> devtools;
  std::optional<Rgba> backgroundColor;
  std::optional<bool> backgroundThrottling;
  bool javascriptDisabled = false;
  bool allowLinkPreview = true;
  bool disableInputAccessoryView = false;
  std::optional<std::string> dataDirectory;
  std::optional<std::string> dataStoreIdentifier;
  ScrollBarStyle scrollBarStyle = ScrollBarStyle::Default;
};

struct DevServer {
  std::string scheme;
  std::string host;
  std::uint16_t port = 0;
  std::string path;
};

struct ApplicationConfig {
  std::string productName;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  std::optional<std::string> csp;
  std::optional<std::string> devCsp;
  bool assetProtocolEnabled = false;
  bool isolationPattern = false;
  DevServer devUrl;
  std::string frontendDist;
  std::vector<std::string> bundleIcons;
  std::map<std::string, std::string> plugins;
};

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre, build;
  bool operator==(const SemVer&) const = default;
};

struct PackageMetadata {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string crate_name;  // the lower-case package name
};

inline constexpr int DEFAULT_ICON_SIZE = 128;

struct Icon {
  std::span<const std::uint8_t> rgba;  // in the program's read-only data, not copied
  int width = 0;
  int height = 0;
};

struct AppContext {
  ApplicationConfig config;
  PackageMetadata package;
  std::optional<Icon> default_window_icon;
  const AssetTable* assets = nullptr;
};

// Parses "MAJOR.MINOR.PATCH[-pre][+build]"; nothing when malformed.
std::optional<SemVer> parse_semver(std::string_view text);

// Builds the context. Throws only if a constant fails to parse (a build defect).
AppContext app_context();

// Produced at build time (cmake/assets.cmake, cmake/icon.cmake).
const AssetTable& embedded_assets();
std::span<const std::uint8_t> default_icon_pixels();

}  // namespace murmel
