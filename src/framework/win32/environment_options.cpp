/*
 * Implements the options object that the runtime reads while it creates the environment, and the
 * scheme registration it carries. Text and lists are handed out as copies in CoTaskMemAlloc
 * memory, registrations as counted references, so the receiver owns what it gets; setters copy
 * text and take references of their own. `make_environment_options` fills both objects through
 * these same setters and returns the options with the registration attached.
 */
#include "framework/win32/environment_options.h"

namespace murmel::win32 {

namespace {

// Shared by the BOOL getters: a null out-pointer is answered with E_POINTER, not written through.
HRESULT put_flag(BOOL* out, BOOL value) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

}  // namespace

HRESULT CustomSchemeRegistration::get_SchemeName(LPWSTR* name) { return cotask_copy(scheme_, name); }
HRESULT CustomSchemeRegistration::get_TreatAsSecure(BOOL* secure) { return put_flag(secure, secure_); }
HRESULT CustomSchemeRegistration::put_TreatAsSecure(BOOL secure) {
  secure_ = secure;
  return S_OK;
}
HRESULT CustomSchemeRegistration::get_HasAuthorityComponent(BOOL* has) { return put_flag(has, authority_); }
HRESULT CustomSchemeRegistration::put_HasAuthorityComponent(BOOL has) {
  authority_ = has;
  return S_OK;
}

// The array and each text in it come from CoTaskMemAlloc; the caller frees all.
HRESULT CustomSchemeRegistration::GetAllowedOrigins(UINT32* count, LPWSTR** origins) {
  if (!count || !origins) return E_POINTER;
  *count = 0;
  *origins = nullptr;
  // Count and array are already zero and null here, which is what the caller sees for an empty
  // list and after the failures below.
  if (origins_.empty()) return S_OK;
  auto* array = static_cast<LPWSTR*>(CoTaskMemAlloc(origins_.size() * sizeof(LPWSTR)));
  if (!array) return E_OUTOFMEMORY;
  for (std::size_t i = 0; i < origins_.size(); ++i) {
    if (HRESULT hr = cotask_copy(origins_[i], &array[i]); FAILED(hr)) {
      // Entry i failed and holds nothing, so only the entries before it are freed: a failure at i
      // = 2 frees 0 and 1, then the array.
      for (std::size_t j = 0; j < i; ++j) CoTaskMemFree(array[j]);
      CoTaskMemFree(array);
      return hr;
    }
  }
  *count = UINT32(origins_.size());
  *origins = array;
  return S_OK;
}

HRESULT CustomSchemeRegistration::SetAllowedOrigins(UINT32 count, LPCWSTR* origins) {
  if (count > 0 && !origins) return E_POINTER;
  origins_.clear();
  // A null entry is kept as empty text, so the number of origins stays equal to `count`.
  for (UINT32 i = 0; i < count; ++i) origins_.emplace_back(origins[i] ? origins[i] : L"");
  return S_OK;
}

// Unset text is returned as an allocated empty string, not as null, because cotask_copy allocates
// room for the terminator even then.
HRESULT EnvironmentOptions::get_AdditionalBrowserArguments(LPWSTR* value) { return cotask_copy(arguments_, value); }
HRESULT EnvironmentOptions::put_AdditionalBrowserArguments(LPCWSTR value) {
  // Null resets the text to empty; assigning a null pointer to a wstring would be undefined.
  arguments_ = value ? value : L"";
  return S_OK;
}
HRESULT EnvironmentOptions::get_Language(LPWSTR* value) { return cotask_copy(language_, value); }
HRESULT EnvironmentOptions::put_Language(LPCWSTR value) {
  language_ = value ? value : L"";
  return S_OK;
}
HRESULT EnvironmentOptions::get_TargetCompatibleBrowserVersion(LPWSTR* value) {
  return cotask_copy(target_version_, value);
}
HRESULT EnvironmentOptions::put_TargetCompatibleBrowserVersion(LPCWSTR value) {
  target_version_ = value ? value : L"";
  return S_OK;
}
HRESULT EnvironmentOptions::get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) {
  return put_flag(allow, single_sign_on_);
}
HRESULT EnvironmentOptions::put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) {
  single_sign_on_ = allow;
  return S_OK;
}

// The array comes from CoTaskMemAlloc and each entry carries a reference:
// the caller releases the entries and frees the array.
HRESULT EnvironmentOptions::GetCustomSchemeRegistrations(UINT32* count,
                                                         ICoreWebView2CustomSchemeRegistration*** registrations) {
  if (!count || !registrations) return E_POINTER;
  *count = 0;
  *registrations = nullptr;
  if (schemes_.empty()) return S_OK;
  auto* array = static_cast<ICoreWebView2CustomSchemeRegistration**>(
      CoTaskMemAlloc(schemes_.size() * sizeof(ICoreWebView2CustomSchemeRegistration*)));
  if (!array) return E_OUTOFMEMORY;
  for (std::size_t i = 0; i < schemes_.size(); ++i) {
    array[i] = schemes_[i].get();
    // This reference belongs to the caller, so an entry stays valid even if the list is replaced
    // later.
    array[i]->AddRef();
  }
  *count = UINT32(schemes_.size());
  *registrations = array;
  return S_OK;
}

HRESULT EnvironmentOptions::SetCustomSchemeRegistrations(UINT32 count,
                                                         ICoreWebView2CustomSchemeRegistration** registrations) {
  if (count > 0 && !registrations) return E_POINTER;
  schemes_.clear();
  // `share` adds a reference, so the caller keeps its own and may release it after the call.
  for (UINT32 i = 0; i < count; ++i) schemes_.push_back(ComRef<ICoreWebView2CustomSchemeRegistration>::share(registrations[i]));
  return S_OK;
}

ComRef<ICoreWebView2EnvironmentOptions> make_environment_options(const std::wstring& scheme,
                                                                 const std::wstring& origin,
                                                                 const std::wstring& target_version) {
  auto registration = ComRef<ICoreWebView2CustomSchemeRegistration>::adopt(new CustomSchemeRegistration(scheme));
  // Secure only takes effect with a host part; module scripts and style
  // sheets are requested in CORS mode with the page's origin.
  registration->put_HasAuthorityComponent(TRUE);
  registration->put_TreatAsSecure(TRUE);
  LPCWSTR allowed[] = {origin.c_str()};
  registration->SetAllowedOrigins(1, allowed);

  auto options = ComRef<ICoreWebView2EnvironmentOptions>::adopt(new EnvironmentOptions());
  options->put_TargetCompatibleBrowserVersion(target_version.c_str());
  ICoreWebView2CustomSchemeRegistration* list[] = {registration.get()};
  // The scheme list is on the second interface, reached by a query whose temporary reference ends
  // with this statement. The registration goes from one reference to two here, and back to one,
  // held by the options, when the local `registration` is destroyed.
  options.query<ICoreWebView2EnvironmentOptions4>()->SetCustomSchemeRegistrations(1, list);
  return options;
}

}  // namespace murmel::win32
