// The asset lookup and the request path handling of the page protocol: any
// request path is answered from the table or refused, never from elsewhere.
#include <string>

#include "context/app_config.h"
#include "context/asset_table.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace murmel;
  const AssetTable& table = embedded_assets();
  const auto path = fuzz_text(data, size);
  (void)find_asset(table, path);
  if (auto served = serve_asset(table, path, "murmel://localhost")) {
    bool known = false;
    for (const auto& e : asset_entries(table)) known = known || e.key == served->key;
    FUZZ_CHECK(known);
    FUZZ_CHECK(find_asset(table, served->key).has_value());
  }
  return 0;
}
