// One running instance per user on Windows, for the windowed program: a named
// mutex held by the first instance, and a named pipe on which it takes the
// argument list and working directory of every later start. A later start
// hands them over and then ends (exit code 0).
//
// Both names carry the user's SID, and the pipe's name the session too (pipe
// names are machine-wide): instances of other users or sessions do not meet.
// The pipe is made with FILE_FLAG_FIRST_PIPE_INSTANCE and a DACL that grants
// its owner alone, and refuses remote clients. A later start sends nothing
// until it has checked that the pipe's server runs as the same user, and
// counts the hand-over done only when the first instance acknowledged it.
//
// Thread safety: the listener calls on_second_start on a thread of its own,
// one hand-over at a time; the caller marshals to its main thread.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/result.h"

namespace murmel::platform::win32 {

struct SecondStart {
  std::vector<std::string> args;
  std::string cwd;
};

enum class InstanceClaim { First, HandedOver };

// The first instance's mutex and pipe listener; both go with it.
class InstanceListener {
 public:
  virtual ~InstanceListener() = default;
};

// The names one user's instances meet at in one session: the mutex
// ("Local\\...") and the pipe ("\\\\.\\pipe\\...").
struct InstanceNames {
  std::wstring mutex;
  std::wstring pipe;
};
Result<InstanceNames> instance_names(const std::string& app_id, unsigned long session);

// Either this process becomes the first instance (`listener` set) or it
// handed `start` to the running one and should end.
Result<InstanceClaim> claim_single_instance(const std::string& app_id, const SecondStart& start,
                                            std::function<void(SecondStart)> on_second_start,
                                            std::unique_ptr<InstanceListener>& listener);

}  // namespace murmel::platform::win32
