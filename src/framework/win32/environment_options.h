// The options object the host hands to the runtime when it creates the
// environment: the browser options, and (through its second interface) the
// custom scheme that serves the pages.
#pragma once
#include <string>
#include <vector>

#include "framework/win32/com.h"
#include "framework/win32/webview2.h"

namespace murmel::win32 {

using webview2::ICoreWebView2CustomSchemeRegistration;
using webview2::ICoreWebView2EnvironmentOptions;
using webview2::ICoreWebView2EnvironmentOptions4;

// One custom scheme: its name, whether pages on it count as secure, whether
// its URIs have a host part, and the origins allowed to request it.
class CustomSchemeRegistration final : public ComObject<ICoreWebView2CustomSchemeRegistration> {
 public:
  explicit CustomSchemeRegistration(std::wstring scheme) : scheme_(std::move(scheme)) {}

  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override;
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* secure) override;
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL secure) override;
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override;
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 count, LPCWSTR* origins) override;
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* has) override;
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL has) override;

 private:
  std::wstring scheme_;
  BOOL secure_ = FALSE;
  BOOL authority_ = FALSE;
  std::vector<std::wstring> origins_;
};

class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions, ICoreWebView2EnvironmentOptions4> {
 public:
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override;
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override;
  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(UINT32* count,
                                                         ICoreWebView2CustomSchemeRegistration*** registrations) override;
  HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32 count,
                                                         ICoreWebView2CustomSchemeRegistration** registrations) override;

 private:
  std::wstring arguments_;
  std::wstring language_;
  std::wstring target_version_;
  BOOL single_sign_on_ = FALSE;
  std::vector<ComRef<ICoreWebView2CustomSchemeRegistration>> schemes_;
};

// The options of this host: the oldest runtime it was written against as the
// target version, and `scheme` registered as secure, with a host part, for
// requests from `origin`.
ComRef<ICoreWebView2EnvironmentOptions> make_environment_options(const std::wstring& scheme,
                                                                 const std::wstring& origin,
                                                                 const std::wstring& target_version);

}  // namespace murmel::win32
