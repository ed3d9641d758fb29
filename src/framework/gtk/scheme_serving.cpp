// The page protocol: every request of a view under the application's scheme
// is answered from the compiled-in asset table.
#include "framework/gtk/shell_app.h"

namespace murmel::gtk {

// `data` is the bare ShellApp pointer that init_web_context registered. Each request is finished
// exactly once, with an error or with a response.
void ShellApp::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<ShellApp*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A null path is looked up as an empty one. A missing table yields the same kind of failed
  // Result as a failed lookup, so both end in the one error branch below.
  auto served = self->context_.assets ? serve_asset(*self->context_.assets, path ? path : "", ORIGIN)
                                      : Result<AssetResponse>(fail("asset not found: no asset table"));
  if (!served) {
    auto error = own(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().c_str()), g_error_free);
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  // g_bytes_new copies the body. WebKit may still be reading the stream after this function has
  // returned and `served` is gone.
  auto bytes = own(g_bytes_new(served->body.data(), served->body.size()), g_bytes_unref);
  auto stream = own_ref(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response = own_ref(webkit_uri_scheme_response_new(stream.get(), gint64(served->body.size())));
  webkit_uri_scheme_response_set_content_type(response.get(), served->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", served->allow_origin.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace murmel::gtk
