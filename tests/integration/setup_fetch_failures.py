"""scripts/fetch-npm-deps says why a fetch failed: the package and version,
npm's own error and, for the common causes, a hint; a digest mismatch names
the file and both digests. Each case runs a copy of the script in a folder
of its own (it fetches into the third_party/ beside its scripts/) against a
registry of the test's: a closed local port, an https server whose
certificate npm does not trust, and a registry that serves a package whose
file has another digest. A failed fetch leaves nothing in third_party/.
Each case runs with the installed npm and with npm 9.2.0, Debian 12's own,
which writes its errors in another form ("npm ERR! " lines)."""
import hashlib
import http.server
import io
import json
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tarfile
import tempfile
import threading

source = os.environ.get("MURMEL_SOURCE_DIR") or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
PACKAGE, VERSION = "sherpa-onnx-linux-x64", "1.12.9"
SHERPA_SHA = "cfc906c30dbb79a61ae5f3303d639c1add3c0a30c84c3f409d0c7988a451cfb0"
BOGUS = b"not the speech toolkit\n"
failures = []


def tarball():
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w:gz") as tar:
        for name, data in (("package/package.json", json.dumps({"name": PACKAGE, "version": VERSION}).encode()),
                           ("package/libsherpa-onnx-c-api.so", BOGUS),
                           ("package/libonnxruntime.so", BOGUS)):
            info = tarfile.TarInfo(name)
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data))
    return buf.getvalue()


class Registry(http.server.BaseHTTPRequestHandler):
    """Serves one package: its document and its tarball."""
    def log_message(self, fmt, *args):
        pass

    def do_GET(self):
        base = f"{self.server.scheme}://127.0.0.1:{self.server.server_port}"
        tgz = self.server.tarball
        if self.path.endswith(".tgz"):
            body, kind = tgz, "application/octet-stream"
        else:
            dist = {"tarball": f"{base}/{PACKAGE}-{VERSION}.tgz", "shasum": hashlib.sha1(tgz).hexdigest()}
            body = json.dumps({"name": PACKAGE, "dist-tags": {"latest": VERSION},
                               "versions": {VERSION: {"name": PACKAGE, "version": VERSION, "dist": dist}}}).encode()
            kind = "application/json"
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def serve(scheme, folder):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Registry)
    server.scheme, server.tarball = scheme, tarball()
    if scheme == "https":
        # A proxy's own authority, as a company's TLS inspection has it: the
        # server sends its certificate and the authority's, which npm does not know.
        ca, ca_key, cert, key = (os.path.join(folder, n) for n in ("ca.pem", "ca.key", "cert.pem", "key.pem"))
        openssl = lambda *args: subprocess.run(["openssl", *args], check=True, capture_output=True)
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Test Proxy CA",
                "-keyout", ca_key, "-out", ca)
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", key,
                "-out", cert + ".csr")
        with open(cert + ".ext", "w") as ext:
            ext.write("subjectAltName=IP:127.0.0.1\n")
        openssl("x509", "-req", "-in", cert + ".csr", "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
                "-days", "2", "-extfile", cert + ".ext", "-out", cert)
        with open(cert, "a") as chain, open(ca) as authority:
            chain.write(authority.read())
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, f"{scheme}://127.0.0.1:{server.server_port}/"


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return f"http://127.0.0.1:{s.getsockname()[1]}/"


def npm_9(folder):
    """A folder with an `npm` that runs npm 9.2.0, fetched into `folder`."""
    subprocess.run(["npm", "pack", "--loglevel=error", "npm@9.2.0"], cwd=folder, check=True,
                   capture_output=True, timeout=300)
    with tarfile.open(os.path.join(folder, "npm-9.2.0.tgz")) as tar:
        tar.extractall(folder)
    bin_folder = os.path.join(folder, "bin")
    os.mkdir(bin_folder)
    npm = os.path.join(bin_folder, "npm")
    with open(npm, "w") as f:
        f.write(f'#!/bin/sh\nexec node {os.path.join(folder, "package", "bin", "npm-cli.js")} "$@"\n')
    os.chmod(npm, 0o755)
    return bin_folder


def fetch(name, folder, registry, extra_env, npm_folder):
    """Runs a copy of the script with npm pointed at the registry; returns (status, stderr)."""
    root = os.path.join(folder, "root")
    os.makedirs(os.path.join(root, "scripts", "lib"))
    shutil.copy(os.path.join(source, "scripts", "fetch-npm-deps"), os.path.join(root, "scripts"))
    shutil.copy(os.path.join(source, "scripts", "lib", "explain.sh"), os.path.join(root, "scripts", "lib"))
    npmrc = os.path.join(folder, "npmrc")
    open(npmrc, "w").close()
    env = {k: v for k, v in os.environ.items()
           if not k.lower().startswith("npm_config_") and k not in ("NODE_EXTRA_CA_CERTS", "HTTPS_PROXY", "https_proxy")}
    env.update(npm_config_registry=registry, npm_config_cache=os.path.join(folder, "cache"),
               npm_config_userconfig=npmrc, npm_config_fetch_retries="0", npm_config_update_notifier="false")
    env.update({k: v.format(folder=folder) for k, v in extra_env.items()})
    if npm_folder:
        env["PATH"] = npm_folder + os.pathsep + env["PATH"]
    run = subprocess.run(["bash", os.path.join(root, "scripts", "fetch-npm-deps")], env=env,
                         capture_output=True, text=True, timeout=120)
    left = os.listdir(os.path.join(root, "third_party", "sherpa-onnx"))
    if left:
        failures.append(f"{name}: a failed fetch left {left} in third_party/")
    return run.returncode, run.stderr


MISMATCH = [f"digest mismatch: libsherpa-onnx-c-api.so of {PACKAGE}@{VERSION}",
            f"expected sha256 {SHERPA_SHA}", f"found    sha256 {hashlib.sha256(BOGUS).hexdigest()}"]
CASES = [
    # (name, registry scheme or None for a closed port, npm's environment, texts the error must hold)
    ("closed port", None, {},
     [f"npm could not fetch {PACKAGE}@{VERSION}:", "ECONNREFUSED", "hint: the npm registry", "could not be reached"]),
    ("untrusted certificate", "https", {},
     [f"npm could not fetch {PACKAGE}@{VERSION}:", "SELF_SIGNED_CERT_IN_CHAIN", "NODE_EXTRA_CA_CERTS", "cafile"]),
    # The hint's remedy gets past the certificate, as far as the digest check.
    ("certificate trusted as the hint says", "https", {"npm_config_cafile": "{folder}/ca.pem"}, MISMATCH),
    ("digest mismatch", "http", {}, MISMATCH),
]

installed = subprocess.run(["npm", "--version"], capture_output=True, text=True, check=True).stdout.strip()
with tempfile.TemporaryDirectory() as npm_9_folder:
    npms = [(f"npm {installed}", None)]
    if installed != "9.2.0":
        npms.append(("npm 9.2.0", npm_9(npm_9_folder)))
    for npm_name, npm_folder in npms:
        for case, scheme, extra_env, texts in CASES:
            name = f"{case} ({npm_name})"
            with tempfile.TemporaryDirectory() as folder:
                server = None
                if scheme:
                    server, registry = serve(scheme, folder)
                else:
                    registry = closed_port()
                try:
                    status, err = fetch(name, folder, registry, extra_env, npm_folder)
                finally:
                    if server:
                        server.shutdown()
            missing = [t for t in texts if t not in err]
            if status == 0 or missing:
                failures.append(f"{name}: status {status}, missing {missing} in:\n{err}")
            if "    at " in err or "errno: " in err:
                failures.append(f"{name}: npm's stack trace or error object is shown:\n{err}")

for f in failures:
    print("FAIL", f)
sys.exit(1 if failures else 0)
