/*
 * Downloads a model file into the model folder, trying a backup address when the first one fails.
 * The requested name is checked as text before any folder is resolved or created, then joined to
 * the configured or default folder. A download streams into a temporary file beside the target and
 * takes the target's name at the end. Failures travel back as error values, and the final message
 * carries the reason for each address tried. Progress reaches the app as events while the chunks
 * arrive.
 */
#include "speech/model_download.h"

#include "lib/console.h"
#include "lib/debug_path.h"
#include "lib/utf8.h"
#include "platform/files.h"
#include "platform/output_file.h"
#include "platform/folders.h"
#include "platform/http_client.h"
#include "shell/data_folders.h"

namespace murmel {

namespace fs = std::filesystem;

namespace {

// Supplies the words after the number in an HTTP error message. A status outside the table still
// gives a readable text: 599 becomes "HTTP Error: 599 <unknown status code>".
std::string_view reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
  }
}

// Both slashes count on every platform, so a name is split the same way wherever the check runs.
bool is_separator(char c) { return c == '/' || c == '\\'; }

// The model folder: the configured one, copied under its lock, else the default.
Result<fs::path> model_folder(AppState& state) {
  std::optional<std::string> configured;
  {
    // The guard lives for this block alone: the setting is copied out, and the path conversion or
    // folder search below runs without the lock. A lock that cannot be had is an error, not a
    // reason to use the default folder.
    auto guard = state.model_path.lock();
    if (!guard) return fail("the model folder setting is unusable after an earlier failure");
    configured = **guard;
  }
  return configured ? path_from_text(*configured) : find_models_dir();
}

}  // namespace

// Looks at the text alone and never at the disk. Subfolders are allowed: "sub/model.onnx" passes,
// while "/model.onnx", "sub/../model.onnx" and "sub/" are refused.
Status check_model_filename(std::string_view filename) {
  const auto refuse = [&](std::string_view why) {
    return fail("Invalid model file name " + debug_text(std::string(filename)) + ": " + std::string(why));
  };
  if (filename.empty()) return refuse("it is empty");
  if (filename.find('\0') != std::string_view::npos) return refuse("it contains a NUL character");
  if (is_separator(filename.front())) return refuse("it must be a relative path");
  // A drive prefix needs no slash after it: "C:model.onnx" is caught here although it does not
  // begin with a separator.
  const bool drive = filename.size() >= 2 && filename[1] == ':' &&
                     ((filename[0] >= 'A' && filename[0] <= 'Z') || (filename[0] >= 'a' && filename[0] <= 'z'));
  if (drive) return refuse("it must not name a drive");
  std::string_view last;
  // Walks the pieces between separators. For "a\..\b" they are "a", then "..", which is refused; a
  // name such as "..b" passes because the whole piece is compared. After the loop, last holds the
  // final piece, empty when the name ends in a separator.
  for (std::size_t start = 0;;) {
    std::size_t end = start;
    while (end < filename.size() && !is_separator(filename[end])) ++end;
    last = filename.substr(start, end - start);
    if (last == "..") return refuse("it must stay inside the model folder");
    if (end == filename.size()) break;
    start = end + 1;
  }
  // An empty or "." piece is tolerated in the middle, as in "a//b", but at the end it would name a
  // folder instead of a file.
  if (last.empty() || last == ".") return refuse("it must end in a file name");
  return {};
}

// Limited to temporaries of the download kind; depth is handed on to the file layer.
void remove_stale_downloads(const fs::path& folder, int depth) {
  platform::remove_stale_temporaries(folder, DOWNLOAD_TEMPORARY_KIND, depth);
}

Status download_file(const std::string& url, const std::string& filename, const fs::path& target,
                     const AppHandle& app) {
  // The body is written beside the target and renamed at the end; a folder,
  // a FIFO or a device in the target's place would be refused only then, so
  // refuse it before the request.
  if (auto replaceable = platform::check_replaceable(target); !replaceable) return replaceable;
  // Clears leftovers before this download creates its own temporary, which must not be among the
  // files removed.
  remove_stale_downloads(target.parent_path(), 0);
  auto file = OutputFile::create_beside(target);
  if (!file) return fail(file.error());

  // Both counters are captured by reference in the handlers, so they must outlive the http_get
  // call below.
  std::uint64_t total = 0;
  std::uint64_t written = 0;
  platform::HttpHandlers handlers;
  handlers.on_head = [&](const platform::HttpHead& head) -> Status {
    // Any status outside 200 to 299 is an error, so the body of an error page is not accepted as a
    // model.
    if (head.status < 200 || head.status > 299)
      return fail("HTTP Error: " + std::to_string(head.status) + " " + std::string(reason_phrase(head.status)));
    // Zero stands for an unknown length when the server sends none, so a listener must not divide
    // by it unchecked.
    total = head.content_length.value_or(0);
    return {};
  };
  handlers.on_chunk = [&](std::string_view chunk) -> Status {
    // Counted after the write succeeds, so the progress event never reports bytes the file
    // refused. A failed write is returned as the handler's error.
    if (auto w = file->write_all(chunk); !w) return w;
    written += chunk.size();
    app->emit("download-progress", Json::array({filename, written, total}));
    return {};
  };
  platform::HttpOptions options;
  options.user_agent = DOWNLOAD_USER_AGENT;

  // A failed transfer drops the partial temporary and leaves whatever stood at the target as it
  // was.
  if (auto got = platform::http_get(url, options, handlers); !got) {
    file->discard();
    return got;
  }
  // Reached after a successful transfer only; the commit's own failure becomes the result of the
  // download.
  return file->commit_as(target);
}

Result<std::string> download_model(AppState& state, const std::string& url,
                                   const std::optional<std::string>& url2, const std::string& filename,
                                   const AppHandle& app) {
  if (auto checked = check_model_filename(filename); !checked) return fail(checked.error());
  auto folder = model_folder(state);
  if (!folder) return fail(folder.error());

  std::string relative = filename;
  // Runs after the check, which splits at both slashes, so the path has the same pieces that were
  // checked: "sub\m.onnx" becomes "sub/m.onnx". Messages and progress events keep the name as it
  // was given.
  for (char& c : relative)
    if (c == '\\') c = '/';
  const fs::path target = *folder / path_from_text(relative);

  // The file layer refuses a NUL byte in the configured folder; the standard
  // library would cut the path short there and create that shorter folder.
  if (target.has_parent_path())
    if (auto made = platform::create_directories(target.parent_path(), Access::Shared); !made)
      return fail(made.error());

  print_line("Downloading " + filename + " from " + url);
  auto first = download_file(url, filename, target, app);
  if (first) return path_text(target);

  print_line("Primary URL failed: " + first.error() + ". Trying backup...");
  // Without a backup address the first error is final.
  if (!url2) return fail("Download failed: " + first.error());

  print_line("Downloading " + filename + " from backup " + *url2);
  // Starts over with a new temporary file, so the progress count begins at zero again and no bytes
  // of the first attempt are reused.
  auto second = download_file(*url2, filename, target, app);
  if (second) return path_text(target);
  return fail("Both URLs failed. Primary: " + first.error() + ", Backup: " + second.error());
}

}  // namespace murmel
