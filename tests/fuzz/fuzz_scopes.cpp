// The pages' scope checks, through the real gate and plugins:
// - fs: a path that passes must resolve inside $APPCACHE. A stat that the
//   scope lets through must find an entry of the cache (links inside it lead
//   in and out);
// - http: a URL that fetch accepts must, as libcurl itself reads it, be https
//   to a host of the allow-list.
#include <curl/curl.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>

#include "context/access_tables.h"
#include "framework/plugins/registry.h"
#include "fuzz_check.h"

namespace {

namespace fs = std::filesystem;
using namespace murmel;

struct World {
  fs::path base;
  fs::path cache;
  std::set<std::pair<std::uint64_t, std::uint64_t>> inside;  // dev, ino under the cache
  std::vector<std::string> hosts;                             // "host" or ".domain"
  PluginContext ctx;

  World() {
    std::string pattern = (fs::temp_directory_path() / "murmel-fuzz-scopes-XXXXXX").string();
    base = ::mkdtemp(pattern.data());
    cache = base / "cache";
    fs::create_directories(cache / "sub");
    fs::create_directories(base / "outside");
    std::ofstream(cache / "a.txt") << "a";
    std::ofstream(cache / "sub" / "b.txt") << "b";
    std::ofstream(base / "outside" / "secret") << "s";
    fs::create_symlink(base / "outside", cache / "out");
    fs::create_symlink(base / "outside" / "secret", cache / "secret");
    fs::create_symlink("a.txt", cache / "in");
    remember(cache);
    for (const auto& e : fs::recursive_directory_iterator(cache)) remember(e.path());

    for (const auto& pattern : http_allowlist()) {  // https://HOST/** or https://*.DOMAIN/**
      std::string host = pattern.substr(8, pattern.size() - 8 - 3);
      hosts.push_back(host.starts_with("*.") ? host.substr(1) : host);
    }
    ctx.tables = app_access_tables();
    ctx.app_cache = cache;
    ctx.spawn = [](std::function<void()> job) { job(); };
    register_fs_plugin(ctx);
    register_http_plugin(ctx);
  }

  // libFuzzer ends a run with exit(), which runs this.
  ~World() {
    std::error_code ec;
    fs::remove_all(base, ec);
  }

  void remember(const fs::path& p) {
    struct stat st;
    if (::lstat(p.c_str(), &st) == 0) inside.insert({st.st_dev, st.st_ino});
  }

  CallAnswer call(const std::string& name, const Json& args) {
    std::promise<CallAnswer> answered;
    handle_plugin_call(ctx, name, args, CallOrigin{"main", "main", true, ""},
                       [&](CallAnswer a) { answered.set_value(std::move(a)); });
    return answered.get_future().get();
  }
};

bool allowed_host(const World& w, std::string host) {
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));  // names ignore case
  for (const auto& h : w.hosts)
    if (h.starts_with(".") ? host.size() > h.size() && host.ends_with(h) : host == h) return true;
  return false;
}

// The scheme and host as libcurl, which sends the request, reads the URL.
std::pair<std::string, std::string> curl_target(const std::string& url) {
  std::pair<std::string, std::string> out;
  CURLU* u = curl_url();
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* part = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) out.first = part;
    curl_free(part);
    part = nullptr;
    if (curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK) out.second = part;
    curl_free(part);
  }
  curl_url_cleanup(u);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World world;
  const std::string text(fuzz_text(data, size));
  for (const std::string& path : {world.cache.string() + "/" + text, text}) {
    const CallAnswer a = world.call("plugin:fs|stat", Json{{"path", path}});
    if (!a.ok) continue;
    const Json info = Json::parse(a.json);
    FUZZ_CHECK(world.inside.contains({info["dev"].get<std::uint64_t>(), info["ino"].get<std::uint64_t>()}));
  }
  for (const std::string& url : {text, "https://" + text}) {
    const CallAnswer a = world.call("plugin:http|fetch", Json{{"clientConfig", {{"url", url}}}});
    if (!a.ok) continue;
    const auto [scheme, host] = curl_target(url);
    FUZZ_CHECK(scheme == "https" && allowed_host(world, host));
    (void)world.call("plugin:resources|close", Json{{"rid", Json::parse(a.json)}});
  }
  return 0;
}
