// Placeholder until model downloads are built.
#include "lib/not_available.h"
#include "speech/model_download.h"

namespace murmel {

Result<std::string> download_model(AppState&, const std::string&, const std::optional<std::string>&,
                                   const std::string&, const AppHandle&) {
  throw NotAvailableYet("download_model");
}

}  // namespace murmel
