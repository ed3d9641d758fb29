# Sourced by the set-up scripts: shows a failed tool's own words and, where a
# failure has a common cause that the user can fix, names it in one line.

# explain_npm LOG: npm's error lines and a hint. Left out: the stack trace
# ("at ..." lines), the dump of the error object that follows its last frame
# ("{" to "}"), and the dump's indented repeat of the message. npm puts its
# own prefix before each line ("npm ERR! " up to npm 9, "npm error " since).
explain_npm() {
  awk '
    { text = $0; sub(/^npm [^ ]+ /, "", text) }
    dump { if (text == "}") dump = 0; next }
    text ~ /^[ \t]+at / { if (text ~ / \{$/) dump = 1; next }
    text ~ /^[ \t]/ && seen[substr(text, match(text, /[^ \t]/))] { next }
    { seen[text] = 1; print "  " $0 }
  ' "$1" >&2
  if grep -qE 'SELF_SIGNED_CERT|UNABLE_TO_GET_ISSUER_CERT|UNABLE_TO_VERIFY_LEAF_SIGNATURE|CERT_HAS_EXPIRED|CERT_NOT_YET_VALID|ERR_TLS_CERT_ALTNAME_INVALID' "$1"; then
    echo "hint: npm does not trust the certificate of the registry or of a proxy on the way; name the authority's certificate in cafile=/path/to/ca.pem in .npmrc, or in NODE_EXTRA_CA_CERTS=/path/to/ca.pem where 'npm config get cafile' says null" >&2
  elif grep -qE 'ECONNREFUSED|ENOTFOUND|EAI_AGAIN|ETIMEDOUT|ECONNRESET|ENETUNREACH|EHOSTUNREACH' "$1"; then
    echo "hint: the npm registry ($(npm config get registry 2>/dev/null)) could not be reached; check the network, and npm's proxy settings (https-proxy in .npmrc, or HTTPS_PROXY)" >&2
  fi
}

# explain_apt LOG: apt's own output and a hint.
explain_apt() {
  sed 's/^/  /' "$1" >&2
  if grep -qiE 'certificate verification failed|server certificate' "$1"; then
    echo "hint: apt does not trust the certificate of the archive or of a proxy on the way; add the authority's certificate to /usr/local/share/ca-certificates and run update-ca-certificates" >&2
  elif grep -qE 'Temporary failure resolving|Could not resolve|Could not connect|Unable to connect|Connection timed out|Network is unreachable' "$1"; then
    echo "hint: the Debian archive could not be reached; check the network, the mirrors in /etc/apt/sources.list(.d), and apt's proxy (Acquire::http::Proxy)" >&2
  fi
}
