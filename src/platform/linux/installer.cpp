#include "platform/installer.h"

#include <gio/gio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "lib/debug_path.h"
#include "platform/files.h"
#include "lib/installation.h"
#include "platform/folders.h"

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
  if (ec) return fail(os_error_text(ec.value()));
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
