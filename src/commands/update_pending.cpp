// Placeholder until program updates are built.
#include "commands/update.h"
#include "lib/not_available.h"

namespace murmel {

Result<std::string> download_update(const AppHandle&, const std::string&, const std::string&) {
  throw NotAvailableYet("download_update");
}
Status run_installer(const std::string&) { throw NotAvailableYet("run_installer"); }

}  // namespace murmel
