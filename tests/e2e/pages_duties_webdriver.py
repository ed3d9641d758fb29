"""What the pages do for the program, in the real program under Xvfb, driven
through WebKitWebDriver.

Covers: the start-at-login switch writes the autostart entry with "--silent"
and takes it away; the privacy card says what leaves the computer and what
never does; without a feed address the update section says that updates are
not configured; with one it reads the feed through the pages' HTTP client
(from a local https server inside the allow-list), offers the newer version,
downloads the installer with percentage progress and shows the installer's
refusal as it stands; usage events reach a local collector as batches,
naming only what happened (a dictation with its length alone), and none is
sent once Settings turns them off.
"""
import http.server
import json
import os
import ssl
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.environ.get("MURMEL_SOURCE_DIR", "."), "tests", "support"))
from webdriver_program import Program, wait_for  # noqa: E402

BUILD = os.environ.get("MURMEL_BUILD_DIR", "build")
ARTIFACTS = os.path.join(BUILD, "e2e-artifacts")
# The shipped allow-list but for its first entry, which becomes the local feed server.
OTHER_ALLOWED = ["https://raw.gitcode.com/**", "https://cdn.jsdelivr.net/**", "https://huggingface.co/**",
                 "https://gitcode.com/**", "https://murmel.app/**", "https://plausible.io/**",
                 "https://*.plausible.io/**", "https://sdk.statsnest.io/**", "https://*.statsnest.io/**"]
EVENTS = {"app_started", "dictation_finished", "model_downloaded"}

failures = []


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what, flush=True)
    if not cond:
        failures.append(what)


class Served(http.server.BaseHTTPRequestHandler):
    """Answers GET from `files` and keeps the bodies of POSTs in `posts`."""
    files = {}
    posts = []

    def do_GET(self):
        body = self.files.get(self.path)
        if body is None:
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        for i in range(0, len(body), 65536):  # in pieces, so progress comes in steps
            self.wfile.write(body[i:i + 65536])
            self.wfile.flush()
            time.sleep(0.01)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        Served.posts.append((time.time(), json.loads(self.rfile.read(length) or b"null")))
        self.send_response(200)
        self.send_header("Content-Length", "2")
        self.end_headers()
        self.wfile.write(b"{}")

    def log_message(self, *args):
        pass


def serve(tls_dir=None):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Served)
    if tls_dir:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(os.path.join(tls_dir, "cert.pem"), os.path.join(tls_dir, "key.pem"))
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def open_settings(p):
    p.switch("main")
    p.invoke("show_main_window", {})
    if p.js("return !!document.querySelector('#guide');"):
        p.click("#guide [data-action=skip]")
        wait_for(lambda: not p.js("return !!document.querySelector('.popup-backdrop');"), 5)
    p.js("location.hash = '#/settings'; return 1;")
    wait_for(lambda: p.js("return !!document.querySelector('[data-view=settings]')?.isConnected;"), 5)


def dictation_replayed(p, seconds):
    """A recording's start and end as the back end announces them, on the main page's bridge."""
    p.js("window.__MURMEL__.__emit('recording-state-changed', true); return 1;")
    time.sleep(seconds)
    p.js("window.__MURMEL__.__emit('recording-state-changed', false); return 1;")


def without_feed():
    p = Program(settings={"silent_start": False})
    p.__enter__()
    try:
        open_settings(p)
        status = p.js("return document.querySelector('#update-status').textContent;")
        check("Updates are not configured" in status and not p.js("return !!document.querySelector('#check-updates');"),
              "without a feed address updates are not configured: %r" % status)

        privacy = p.js("return document.querySelector('#privacy').textContent;")
        check(all(w in privacy for w in ("What leaves this computer", "fonts.googleapis.com", "huggingface.co",
                                          "dictation finished", "What never leaves it", "Your voice",
                                          "recognised text", "names of your files and folders")),
              "the privacy card says what leaves and what never does: %r" % privacy[:200])
        p.js("location.hash = '#/models'; return 1;")
        lead = wait_for(lambda: p.js("return document.querySelector('[data-view=models] .view-lead')?.textContent;"), 5)
        check(lead and "nothing leaves" not in lead and "never leave" in lead, "the models view claims no more than is true: %r" % lead)
        open_settings(p)

        entry = os.path.join(p.work, "config", "autostart", "com.murmel.app.desktop")
        check(p.js("return document.querySelector('#start-at-login').checked;") is False and not os.path.exists(entry),
              "start at login is off at first")
        p.js("document.querySelector('#start-at-login').scrollIntoView({block: 'center'}); return 1;")
        p.click("#start-at-login")
        check(wait_for(lambda: os.path.exists(entry), 5), "switching start at login on writes the autostart entry")
        exec_line = next((l for l in open(entry).read().splitlines() if l.startswith("Exec=")), "") if os.path.exists(entry) else ""
        check(exec_line.endswith(" --silent") and "murmel" in exec_line, "the entry starts the program with --silent: %r" % exec_line)
        p.click("#start-at-login")
        check(wait_for(lambda: not os.path.exists(entry), 5), "switching it off takes the entry away")
    finally:
        p.end(*sys.exc_info())


def with_feed(work):
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-keyout", os.path.join(work, "key.pem"), "-out", os.path.join(work, "cert.pem"), "-days", "1",
                    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"],
                   check=True, capture_output=True)
    plain, feed = serve(), serve(work)
    base = "http://127.0.0.1:%d" % plain.server_address[1]
    feed_base = "https://127.0.0.1:%d" % feed.server_address[1]
    Served.files = {
        "/feed.json": json.dumps({"version": "9.9.9", "url": base + "/murmel-9.9.9.run",
                                  "signature": base + "/murmel-9.9.9.run.sig", "notes": "A test release."}).encode(),
        "/murmel-9.9.9.run": os.urandom(1 << 20),
        "/murmel-9.9.9.run.sig": os.urandom(64),
    }
    tmp = os.path.join(work, "tmp")
    os.makedirs(tmp)
    p = Program(settings={"silent_start": False}, env={
        "MURMEL_UPDATE_FEED": feed_base + "/feed.json",
        "MURMEL_HTTP_ALLOWLIST": ",".join([feed_base + "/**"] + OTHER_ALLOWED),
        "SSL_CERT_FILE": os.path.join(work, "cert.pem"),
        "MURMEL_ANALYTICS_URL": base + "/events",
        "MURMEL_UPDATE_PUBLIC_KEYS": "",
        "TMPDIR": tmp,
    })
    p.__enter__()
    try:
        # --- usage events: on by default, a batch with only what happened -----
        p.switch("main")
        p.invoke("show_main_window", {})
        dictation_replayed(p, 1.2)
        events = lambda: [e for _, batch in Served.posts for e in batch.get("events", [])]
        got = wait_for(lambda: any(e["eventName"] == "dictation_finished" for e in events()), 30)
        check(got, "a batch of usage events arrived: %r" % [e["eventName"] for e in events()])
        names = sorted({e["eventName"] for e in events()})
        check(set(names) <= EVENTS and "app_started" in names, "the events name only what happened: %r" % names)
        props = {e["eventName"]: e["props"] for e in events()}
        duration = props.get("dictation_finished", {}).get("duration_seconds")
        check(props.get("app_started") == {} and list(props.get("dictation_finished", {})) == ["duration_seconds"]
              and isinstance(duration, (int, float)) and 1 <= duration <= 3,
              "a dictation's event carries its length alone: %r" % props)
        batch_text = json.dumps([b for _, b in Served.posts])
        check(p.work not in batch_text and "/tmp" not in batch_text, "no path is sent")

        open_settings(p)
        check(p.js("return document.querySelector('#usage-events').checked;") is True, "usage events are on by default")
        p.js("document.querySelector('#usage-events').scrollIntoView({block: 'center'}); return 1;")
        p.click("#usage-events")
        check(wait_for(lambda: p.invoke("load_secure_data", {"key": "usage_events"}) == {"ok": "off"}, 5),
              "the switch turns them off, and is kept")
        before = len(Served.posts)
        dictation_replayed(p, 0.3)
        time.sleep(12)  # longer than the sender's flush interval
        check(len(Served.posts) == before, "nothing is sent once they are off: %r" % Served.posts[before:])

        # --- updates: from the feed to the installer's refusal ------------------
        status = p.js("return document.querySelector('#update-status').textContent;")
        check(feed_base in status, "the update section names the feed: %r" % status)
        p.js("document.querySelector('#check-updates').scrollIntoView({block: 'center'}); return 1;")
        p.click("#check-updates")
        offer = wait_for(lambda: p.js("return document.querySelector('#update-result [data-update]')?.dataset.update;"), 15)
        text = p.js("return document.querySelector('#update-result').textContent;")
        check(offer == "available" and "Version 9.9.9 is available." in text, "the newer version is offered: %r %r" % (offer, text))
        p.js("window.__pct = []; window.__MURMEL__.listen('download-progress', v => window.__pct.push(v)); return 1;")
        p.click("#install-update")
        wait_for(lambda: p.js("return !!document.querySelector('[data-action=install]');"), 5)
        p.click("[data-action=install]")
        refusal = wait_for(lambda: p.js("return document.querySelector('#update-outcome [data-update=refused]')?.textContent;"), 30)
        check(refusal == "Installer refused: no update signing key is configured (MURMEL_UPDATE_PUBLIC_KEYS)",
              "the installer's refusal is shown as it stands: %r" % refusal)
        pct = [v for v in p.js("return window.__pct;") if isinstance(v, (int, float))]
        installer = pct[:pct.index(100) + 1] if 100 in pct else pct  # then the signature's own
        check(len(installer) > 3 and installer == sorted(installer) and installer[-1] == 100,
              "the installer came with percentage progress: %r" % installer[:8])
        check(os.path.exists(os.path.join(tmp, "murmel-9.9.9.run")) and os.path.exists(os.path.join(tmp, "murmel-9.9.9.run.sig")),
              "the installer and its signature were downloaded to the temporary folder")
        time.sleep(0.4)
        p.screenshot(os.path.join(ARTIFACTS, "pages-update-refused.png"))
    finally:
        p.end(*sys.exc_info())
        plain.shutdown()
        feed.shutdown()


def main():
    os.makedirs(ARTIFACTS, exist_ok=True)
    work = tempfile.mkdtemp(prefix="murmel-duties-")
    try:
        without_feed()
        with_feed(work)
    finally:
        subprocess.run(["rm", "-rf", work])
    if failures:
        print("%d check(s) failed" % len(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
