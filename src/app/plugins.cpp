/*
 * Builds a fresh list of plugin names paired with their JSON options on each call; the analytics
 * key and address are fetched by calls made at that moment.
 */
#include "app/plugins.h"

#include "lib/installation.h"

namespace murmel {

std::vector<PluginRegistration> app_plugins() {
  return {
      {"autostart", Json{{"args", Json::array({"--silent"})}}},
      {"single-instance", Json::object()},
      {"analytics", Json{{"app_key", analytics_app_key()}, {"endpoint", analytics_url()}}},
      {"dialog", Json::object()},
      {"opener", Json{{"open_js_links_on_click", true}}},
      {"http", Json::object()},
      {"fs", Json::object()},
      {"global-shortcut", Json{{"shortcuts", Json::array()}}},
  };
}

}  // namespace murmel
