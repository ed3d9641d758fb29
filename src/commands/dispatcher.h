// dispatch_command: the single entry through which the pages reach the back
// end's own commands. It routes by exact name, reads the arguments by their
// kinds, runs the body (on the calling thread, or as a task for the four
// asynchronous commands) and answers the call exactly once.
//
// Returns false, leaving the call unanswered, when the name is no command;
// the shell then rejects it with "Command {} not found".
#pragma once
#include <string>

#include "framework/call.h"

namespace murmel {

bool dispatch_command(const AppHandle& app, Call& call);

}  // namespace murmel
