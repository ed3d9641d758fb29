// Placeholder until text insertion is built.
#include "output/text_insertion.h"

namespace murmel {

bool focused_control() { return false; }
bool foreground_is_own_process() { return false; }
bool last_external_window_known() { return false; }
Status paste_text(std::string) { return fail("paste is not available yet in this build"); }

}  // namespace murmel
