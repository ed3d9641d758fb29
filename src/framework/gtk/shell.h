// The GTK 3 + WebKitGTK 4.1 backend of the framework (framework/builder.h,
// framework/tray.h): windows with one web view each, the page protocol, the
// page bridge, the tray and the single-instance facility. Everything here
// runs on the GTK main thread unless a function says otherwise.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/builder.h"
#include "framework/tray.h"
#include "lib/result.h"

namespace murmel::gtk {

// --- single instance ------------------------------------------------------

struct SecondStart {
  std::vector<std::string> args;
  std::string cwd;
};

// The listener of the first instance. Call on_second_start for each hand-over.
class SingleInstance {
 public:
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;
  ~SingleInstance();
  static Result<std::unique_ptr<SingleInstance>> listen(int fd, std::string socket_path);
  void set_handler(std::function<void(SecondStart)> handler) { handler_ = std::move(handler); }

 private:
  SingleInstance(int fd, std::string socket_path) : fd_(fd), socket_path_(std::move(socket_path)) {}
  static int on_readable(int fd, unsigned condition, void* self);
  int fd_;
  std::string socket_path_;  // unlinked on destruction; empty for an abstract socket
  unsigned source_ = 0;
  std::function<void(SecondStart)> handler_;
};

enum class InstanceClaim { First, HandedOver };

// Either this process becomes the first instance (`listener` set) or it handed
// `start` to the running one.
Result<InstanceClaim> claim_single_instance(const std::string& app_id, const SecondStart& start,
                                            std::unique_ptr<SingleInstance>& listener);

// Takes the tray icon off the desktop's tray host (the exit path). Main thread.
void withdraw_tray();

// Runs `job` on the main thread (now, if called there).
void run_on_main(std::function<void()> job);

}  // namespace murmel::gtk
