// Placeholder until the secure store is built.
#include "commands/secure_store.h"
#include "lib/not_available.h"

namespace murmel {

Status save_secure_data(AppState&, const std::string&, const std::string&) { throw NotAvailableYet("save_secure_data"); }
Result<std::string> load_secure_data(AppState&, const std::string&) { throw NotAvailableYet("load_secure_data"); }

}  // namespace murmel
