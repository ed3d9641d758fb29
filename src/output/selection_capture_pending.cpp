// Placeholder until selection capture is built.
#include "lib/not_available.h"
#include "output/selection_capture.h"

namespace murmel {

Result<std::string> capture_selection() { throw NotAvailableYet("capture_selection"); }

}  // namespace murmel
