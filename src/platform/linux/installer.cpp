#include "platform/installer.h"

#include <gio/gio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <memory>

#include "lib/debug_path.h"
#include "platform/files.h"
#include "lib/installation.h"
#include "platform/folders.h"
#include "platform/threads.h"

extern char** environ;

namespace murmel::platform {

namespace fs = std::filesystem;

namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct GFree {
  void operator()(gchar* p) const { g_free(p); }
};
struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};

const std::string REFUSED = "Installer refused: ";

Result<std::unique_ptr<EVP_PKEY, PkeyFree>> load_update_key(const std::string& file) {
  auto pem = read_file_bytes(file);
  if (!pem) return fail(REFUSED + "the update key " + debug_text(file) + " cannot be read: " + pem.error());
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size())));
  std::unique_ptr<EVP_PKEY, PkeyFree> key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  ERR_clear_error();
  if (!key) return fail(REFUSED + "the update key " + debug_text(file) + " is not a PEM public key");
  if (EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519)
    return fail(REFUSED + "the update key " + debug_text(file) + " is not an Ed25519 key");
  return key;
}

bool signature_verifies(EVP_PKEY* key, const Bytes& signature, const Bytes& data) {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  // Ed25519 signs the whole message: no separate digest.
  const bool ok = ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key) == 1 &&
                  EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), data.data(), data.size()) == 1;
  ERR_clear_error();
  return ok;
}

// An ELF executable or a script that names its interpreter.
bool is_program(const fs::path& path) {
  char head[4] = {};
  std::ifstream in(path, std::ios::binary);
  in.read(head, sizeof head);
  const auto got = in.gcount();
  return (got >= 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0) || (got >= 2 && head[0] == '#' && head[1] == '!');
}

// Execute permission wherever the file may be read, as chmod +x gives it.
Status make_executable(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return fail(os_error_text(errno));
  mode_t mode = st.st_mode & 07777;
  mode |= S_IXUSR;
  if (mode & S_IRGRP) mode |= S_IXGRP;
  if (mode & S_IROTH) mode |= S_IXOTH;
  if (mode != (st.st_mode & 07777) && ::chmod(path.c_str(), mode) != 0) return fail(os_error_text(errno));
  return {};
}

struct SpawnActions {
  posix_spawn_file_actions_t actions;
  SpawnActions() { posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};
struct SpawnAttributes {
  posix_spawnattr_t attributes;
  SpawnAttributes() { posix_spawnattr_init(&attributes); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
};

// Starts the program with no arguments and does not wait for it; a thread of
// its own reaps it when it ends.
Status start_program(const fs::path& path) {
  if (auto executable = make_executable(path); !executable) return executable;
  SpawnActions files;
  posix_spawn_file_actions_addopen(&files.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  SpawnAttributes attributes;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes.attributes, &none);
  posix_spawnattr_setsigdefault(&attributes.attributes, &all);
  posix_spawnattr_setflags(&attributes.attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::string program = path.string();
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  if (const int error = posix_spawn(&pid, program.c_str(), &files.actions, &attributes.attributes, argv, environ);
      error != 0)
    return fail(os_error_text(error));
  spawn_detached([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  });
  return {};
}

}  // namespace

Status verify_installer(const fs::path& path) {
  const auto key_files = update_public_key_files();
  if (key_files.empty())
    return fail(REFUSED + "no update signing key is configured (MURMEL_UPDATE_PUBLIC_KEYS)");

  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return fail(REFUSED + os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return fail(REFUSED + debug_path(path) + " is not a regular file");

  fs::path signature_path = path;
  signature_path += ".sig";
  auto signature = read_file_bytes(signature_path);
  if (!signature)
    return fail(REFUSED + "its signature " + debug_path(signature_path) + " cannot be read: " + signature.error());
  auto data = read_file_bytes(path);
  if (!data) return fail(REFUSED + data.error());

  for (const auto& file : key_files) {
    auto key = load_update_key(file);
    if (!key) return fail(key.error());
    if (signature_verifies(key->get(), *signature, *data)) return {};
  }
  return fail(REFUSED + "its signature does not verify with any configured update key");
}

Status open_installer(const fs::path& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return fail(os_error_text(ec));
  if (is_program(absolute)) return start_program(absolute);
  GError* raw_error = nullptr;
  std::unique_ptr<gchar, GFree> uri(g_filename_to_uri(absolute.c_str(), nullptr, &raw_error));
  std::unique_ptr<GError, GErrorFree> error(raw_error);
  if (!uri) return fail(error ? error->message : "the installer's path cannot be given as a URI");
  // The handler is started as its own process; GIO does not wait for it.
  raw_error = nullptr;
  const gboolean launched = g_app_info_launch_default_for_uri(uri.get(), nullptr, &raw_error);
  error.reset(raw_error);
  if (!launched) return fail(error ? error->message : "the installer could not be opened");
  return {};
}

}  // namespace murmel::platform
