"""What a user sees of the pages, in the real program under Xvfb, driven
through WebKitWebDriver, with the desktop's dark theme (GTK_THEME=Adwaita:dark).

Covers: the page's root carries the class "software-gl" exactly where the
shell decides that GL is drawn in software, and the orb and the soft circles
have their exact form (orbBreathe 3 s ease-in-out, circles blurred by 100
and 120 px) without it and their cheap form under it; every visible text of the guide and the three views meets a 4.5:1
contrast against what is drawn behind it (measured on screenshots with the
text hidden); the guide's track marks the step reached; the shortcut field's placeholder fits; the Settings view
scrolls with a visible bar, down to the "Model folder" row; a note covers no
control; without model files downloading is the primary action and loading
cannot be started; each download row shows its own progress and its failure
with the reason; a failure goes stale once the files are in place; the
overlay strip and its shadow fit inside its window; the main window is the
active one after the overlay's page, a second start or the tray's "show"
brings it back; a start-up load that fails at once (a cut model file) is
told as a failure in both windows, not as a load still running. Screenshots
go to build/e2e-artifacts (pages-dark-*.png).
"""
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

SOURCE = os.environ.get("MURMEL_SOURCE_DIR", ".")
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
from webdriver_program import PROGRAM, Program, wait_for  # noqa: E402
from shell_webdriver import Watcher  # noqa: E402

BUILD = os.environ.get("MURMEL_BUILD_DIR", "build")
ARTIFACTS = os.path.join(BUILD, "e2e-artifacts")
FIXTURES = os.environ.get("MURMEL_FIXTURES", os.path.join(BUILD, "fixtures"))

failures = []


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what, flush=True)
    if not cond:
        failures.append(what)


# Marks every visible element that holds text of its own and answers, per
# element, its text's boxes (in CSS pixels of the viewport) and its colour.
TEXTS = """const out = [], modal = document.querySelector('.popup-backdrop .popup');
const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
for (let n = walker.nextNode(); n; n = walker.nextNode()) {
  const el = n.parentElement;
  if (!n.textContent.trim() || !el || el.closest('[aria-hidden=true], :disabled, option, select')) continue;
  if (modal && !modal.contains(el)) continue;  // behind the dialog's dimmed backdrop
  const cs = getComputedStyle(el);
  if (cs.visibility !== 'visible' || parseFloat(cs.opacity) === 0) continue;
  let faded = false;
  for (let a = el; a; a = a.parentElement) if (parseFloat(getComputedStyle(a).opacity) < 1) faded = true;
  if (faded) continue;  // still coming in or going out
  const range = document.createRange(); range.selectNodeContents(n);
  const boxes = [...range.getClientRects()].filter(r => r.width > 2 && r.height > 4 && r.bottom > 0 && r.right > 0
      && r.top < innerHeight && r.left < innerWidth)
    .map(r => [r.left, r.top, r.right, r.bottom]);
  if (boxes.length) out.push({text: n.textContent.trim().slice(0, 40), color: cs.color, boxes});
}
const measure = document.createElement('canvas').getContext('2d');
for (const el of document.querySelectorAll('input:not([type=checkbox]):not([type=range]):not(:disabled)')) {
  const r = el.getBoundingClientRect();
  if (!el.value || r.width === 0 || r.bottom < 0 || r.top > innerHeight || (modal && !modal.contains(el))) continue;
  const cs = getComputedStyle(el);
  measure.font = cs.font;
  const w = Math.min(measure.measureText(el.value).width, r.width - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight));
  const x0 = cs.textAlign === 'right' || cs.textAlign === 'end' ? r.right - parseFloat(cs.paddingRight) - w
    : cs.textAlign === 'center' ? (r.left + r.right - w) / 2 : r.left + parseFloat(cs.paddingLeft);
  out.push({text: el.value.slice(0, 40), color: cs.color, boxes: [[x0, r.top + 8, x0 + w, r.bottom - 8]]});
}
return out;"""

HIDE_TEXT = """const s = document.createElement('style'); s.id = 'hide-text';
s.textContent = '*, *::placeholder { color: transparent !important; -webkit-text-fill-color: transparent !important;'
  + ' text-shadow: none !important; caret-color: transparent !important; transition: none !important; }';
document.head.append(s); return 1;"""
SHOW_TEXT = "document.getElementById('hide-text')?.remove(); return 1;"


def png_pixels(path):
    """RGB rows of a PNG, through ImageMagick."""
    with open(path, "rb") as f:
        w, h = struct.unpack(">II", f.read(24)[16:24])
    raw = subprocess.run(["convert", path, "-alpha", "off", "rgb:-"], capture_output=True, check=True).stdout
    return w, h, raw


def luminance(rgb):
    def lin(c):
        c /= 255
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = rgb
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b)


def parse_color(css):
    inner = css[css.index("(") + 1:css.index(")")].replace("/", " ").replace(",", " ").split()
    r, g, b = (float(x) for x in inner[:3])
    return r, g, b, (float(inner[3]) if len(inner) > 3 else 1.0)


def contrast_failures(p, name):
    """Texts of the current view whose contrast against the pixels behind them is under 4.5:1."""
    texts = p.js(TEXTS)
    scale = p.js("return devicePixelRatio;")
    p.js(HIDE_TEXT)
    time.sleep(0.4)
    shot = os.path.join(tempfile.gettempdir(), "murmel-contrast-%d.png" % os.getpid())  # CSS px = screen px here
    p.screenshot(shot)
    p.js(SHOW_TEXT)
    w, h, raw = png_pixels(shot)
    os.remove(shot)
    bad = []
    for t in texts:
        r, g, b, a = parse_color(t["color"])
        worst = None
        for (x0, y0, x1, y1) in t["boxes"]:
            xs = range(max(0, int(x0 * scale)), min(w, int(x1 * scale)))
            ys = range(max(0, int(y0 * scale)), min(h, int(y1 * scale)))
            for y in ys[::2]:
                row = y * w * 3
                for x in xs[::2]:
                    bg = raw[row + 3 * x:row + 3 * x + 3]
                    # The text's own colour over this background pixel.
                    fg = tuple(a * c + (1 - a) * bc for c, bc in zip((r, g, b), bg))
                    l1, l2 = luminance(fg), luminance(bg)
                    ratio = (max(l1, l2) + 0.05) / (min(l1, l2) + 0.05)
                    worst = ratio if worst is None else min(worst, ratio)
        if worst is not None and worst < 4.5:
            bad.append("%s %r %.2f" % (name, t["text"], worst))
    return bad, len(texts)


class HoldingProxy:
    """An HTTP proxy that holds CONNECT requests to the model hosts open until
    released, so a download stays in progress, and then drops them; any other
    request (the web fonts) it drops at once."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        self.held, self.release = [], threading.Event()
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self.hold, args=(conn,), daemon=True).start()

    def hold(self, conn):
        conn.settimeout(5)
        try:
            head = conn.recv(4096).decode(errors="replace")
        except OSError:
            head = ""
        if any(h in head.split("\r\n")[0] for h in ("github.com", "huggingface.co", "hf-mirror.com")):
            self.held.append(head.split("\r\n")[0])
            self.release.wait(60)
        conn.close()

    def close(self):
        self.release.set()
        self.sock.close()


def software_gl():
    """The shell's rule for drawing without compositing: no GPU render node,
    or Mesa told to draw in software."""
    told = os.environ.get("LIBGL_ALWAYS_SOFTWARE", "").lower() in ("1", "y", "yes", "true")
    nodes = os.listdir("/dev/dri") if os.path.isdir("/dev/dri") else []
    return told or not any(n.startswith("renderD") for n in nodes)


# The orb's and the soft circles' computed styles with and without the root
# class "software-gl", which the shell sets where GL is drawn in software.
FORMS = """const root = document.documentElement, had = root.classList.contains('software-gl');
const read = () => { const o = getComputedStyle(document.querySelector('.orb-stage .orb'));
  const circle = s => { const c = getComputedStyle(document.querySelector(s));
    return [c.filter, c.backgroundImage.split('(')[0], c.width, c.height]; };
  return {orb: [o.animationName, o.animationDuration, o.animationTimingFunction, o.animationIterationCount],
          indigo: circle('.blob-indigo'), emerald: circle('.blob-emerald')}; };
root.classList.remove('software-gl'); const accelerated = read();
root.classList.add('software-gl'); const software = read();
root.classList.toggle('software-gl', had);
return {had, accelerated, software};"""


def active_window():
    return subprocess.run(["xdotool", "getactivewindow", "getwindowname"], capture_output=True, text=True).stdout.strip()


def failed_startup_load():
    """The start-up load ends before the pages have run their scripts."""
    folder = tempfile.mkdtemp(prefix="murmel-cut-models-")
    for name in ("sensevoice/model.onnx", "sensevoice/tokens.txt", "vad/model.onnx"):
        os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
        with open(os.path.join(FIXTURES, "models", name), "rb") as src, open(os.path.join(folder, name), "wb") as dst:
            dst.write(src.read()[:100] if name == "sensevoice/model.onnx" else src.read())
    p = Program(settings={"silent_start": False, "model_path": folder})
    p.__enter__()
    js = p.js
    try:
        p.switch("main")
        status = lambda: js("return document.querySelector('#model-status')?.textContent || '';")
        check(wait_for(lambda: status() == "Models failed to load", 10), "the sidebar says the load failed: %r" % status())
        p.invoke("show_main_window", {})
        p.xdotool("key", "alt+s")
        p.switch("overlay")
        note = wait_for(lambda: js("const s = document.querySelector('#strip');"
                                   " return s.dataset.state === 'note' ? s.textContent : null;"), 5)
        check(bool(note) and "failed to load" in note, "the refused shortcut says the models failed to load: %r" % note)
    finally:
        p.end(*sys.exc_info())
        shutil.rmtree(folder, ignore_errors=True)


def main():
    os.makedirs(ARTIFACTS, exist_ok=True)
    watcher = Watcher()  # the tray item registers here
    proxy = HoldingProxy()
    proxy_url = "http://127.0.0.1:%d" % proxy.port
    p = Program(settings={"silent_start": False},
                env={"GTK_THEME": "Adwaita:dark", "https_proxy": proxy_url, "HTTPS_PROXY": proxy_url,
                     "no_proxy": "127.0.0.1,localhost"})
    p.__enter__()
    js = p.js
    try:
        p.switch("main")
        check(js("return matchMedia('(prefers-color-scheme: dark)').matches;"), "the pages see the dark theme")
        p.invoke("show_main_window", {})

        # --- contrast, the guide and each view -------------------------------
        check(wait_for(lambda: js("return document.querySelector('#guide')?.dataset.step || '';") == "welcome", 10),
              "the guide opens")
        time.sleep(1.6)
        p.screenshot(os.path.join(ARTIFACTS, "pages-dark-guide.png"))
        bad, seen = contrast_failures(p, "guide")
        track = js("return [...document.querySelectorAll('#guide .steps-track span')].map(s => getComputedStyle(s).backgroundColor);")
        check(len(track) > 1 and track[0] != track[1], "the guide's track marks the step reached: %r" % track)
        p.click("#guide [data-action=skip]")
        wait_for(lambda: not js("return !!document.querySelector('.popup-backdrop');"), 5)

        # --- the orb and the soft circles: exact where compositing draws them cheaply
        forms = js(FORMS)
        check(forms["had"] == software_gl(), "the page is marked software-gl exactly where GL is drawn in software: %r"
              % forms["had"])
        check(forms["accelerated"] == {"orb": ["orbBreathe", "3s", "ease-in-out", "infinite"],
                                       "indigo": ["blur(100px)", "none", "420px", "420px"],
                                       "emerald": ["blur(120px)", "none", "360px", "360px"]},
              "composited: the orb breathes over 3 s ease-in-out, the circles are blurred by 100 and 120 px: %r"
              % forms["accelerated"])
        sw = forms["software"]
        check(sw["orb"][:2] == ["orbBreathe", "3s"] and sw["orb"][2].startswith("steps(15") and sw["orb"][3] == "infinite"
              and sw["indigo"] == ["none", "radial-gradient", "1020px", "1020px"]
              and sw["emerald"] == ["none", "radial-gradient", "1080px", "1080px"],
              "software-gl: the same orb in steps, the circles as their blur's profile: %r" % sw)
        p.switch("overlay")
        check(js("return document.documentElement.classList.contains('software-gl');") == software_gl(),
              "the overlay's page is marked the same way")
        p.switch("main")
        for path, name in (("#/", "dictation"), ("#/models", "models"), ("#/settings", "settings")):
            js("location.hash = arguments[0]; return 1;", path)
            wait_for(lambda: js("return !!document.querySelector('[data-view=%s]')?.isConnected;" % name), 5)
            time.sleep(0.9)
            if name == "dictation":
                js("""for (const l of ['A first result. [Emotion: HAPPY] [Event: Speech] [Duration: 2.41s] [Audio: /tmp/rec_1.recpak]',
                        'And a second. [Emotion: ANGRY] [Event: Speech] [Duration: 1.07s] [Audio: ]'])
                        window.__MURMEL__.__emit('asr-result', l); return 1;""")
                time.sleep(1.2)
            p.screenshot(os.path.join(ARTIFACTS, "pages-dark-%s.png" % name))
            height = js("return document.documentElement.scrollHeight;")
            for top in range(0, height, 400):
                js("window.scrollTo(0, arguments[0]); return 1;", top)
                time.sleep(0.2)
                b, n = contrast_failures(p, "%s@%d" % (name, top))
                bad += b
                seen += n
                if top + js("return innerHeight;") >= height:
                    break
        check(seen > 60 and not bad, "every text meets 4.5:1 in the dark theme (%d looked at): %s" % (seen, bad[:12]))

        # --- the shortcut field's placeholder fits ----------------------------
        js("location.hash = '#/settings'; window.scrollTo(0, 0); return 1;")
        wait_for(lambda: js("return !!document.querySelector('#shortcut-record')?.isConnected;"), 5)
        fit = js("""const i = document.querySelector('#shortcut-record'); i.focus();
            const cs = getComputedStyle(i, '::placeholder'); const c = document.createElement('canvas').getContext('2d');
            c.font = cs.font || getComputedStyle(i).font;
            const room = i.clientWidth - parseFloat(getComputedStyle(i).paddingLeft) - parseFloat(getComputedStyle(i).paddingRight);
            const need = c.measureText(i.placeholder).width; i.blur(); return [i.placeholder, need, room];""")
        check(fit[1] <= fit[2], "the shortcut field's placeholder fits: %r" % fit)

        # --- Settings scrolls, with a bar, to the model folder ----------------
        room = js("return [document.documentElement.scrollHeight, innerHeight, innerWidth - document.documentElement.clientWidth];")
        check(room[0] > room[1] and room[2] > 0, "the Settings view scrolls with a visible bar: %r" % room)
        js("document.querySelector('#model-path').scrollIntoView({block: 'center'}); return 1;")
        time.sleep(0.3)
        box = js("const r = document.querySelector('#model-path').getBoundingClientRect(); return [r.top, r.bottom, innerHeight];")
        check(0 <= box[0] and box[1] <= box[2], "the Model folder row can be reached: %r" % box)

        # --- a note covers no control -----------------------------------------
        js("""const i = document.querySelector('#data-path'); i.value = ''; i.scrollIntoView({block: 'end'});
              i.parentElement.querySelector('button').click(); return 1;""")
        covered = wait_for(lambda: js("""const t = document.querySelector('.toast'); if (!t) return null;
            const a = t.getBoundingClientRect();
            return [...document.querySelectorAll('.outlet button, .outlet input, .outlet select, .outlet a')]
              .map(e => [e.id || e.textContent.trim().slice(0, 20), e.getBoundingClientRect()])
              .filter(([, b]) => b.width && a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom)
              .map(([n]) => n);"""), 5)
        check(covered == [], "the note covers no control: %r" % covered)

        # --- models: primary action, per-row progress, failure reason ---------
        js("location.hash = '#/models'; return 1;")
        wait_for(lambda: js("return !!document.querySelector('#download-all')?.isConnected;"), 5)
        buttons = js("return [document.querySelector('#download-all').className, document.querySelector('#reload-models').className,"
                     " document.querySelector('#reload-models').disabled];")
        check("btn-primary" in buttons[0] and "btn-primary" not in buttons[1] and buttons[2],
              "without files, downloading is the primary action and loading is off: %r" % buttons)
        js("document.querySelector('[data-file=\"vad/model.onnx\"] button').click(); return 1;")
        check(wait_for(lambda: proxy.held, 10), "the download is on its way (held by the proxy)")
        # The program's own progress event for that file, as download_model sends it.
        js("window.__MURMEL__.__emit('download-progress', ['vad/model.onnx', 512, 2048]); return 1;")
        notes = lambda: js("return [...document.querySelectorAll('[data-view=models] .download-row')]"
                           ".map(r => [r.dataset.file, r.dataset.state, r.querySelector('.download-note').textContent,"
                           " r.querySelector('.progress-fill').style.width]);")
        rows = wait_for(lambda: (lambda n: n if n[2][2].startswith("512 B") else None)(notes()), 5) or notes()
        check(rows[2][1] == "downloading" and rows[2][2] == "512 B of 2.0 KB (25%)" and float(rows[2][3][:-1]) == 25
              and rows[0][2] == "sensevoice/model.onnx" and float(rows[0][3][:-1]) == 0,
              "the progress lands on its own row only: %r" % rows)
        proxy.release.set()
        failed = wait_for(lambda: (lambda n: n if n[2][1] == "failed" else None)(notes()), 20) or notes()
        check(failed[2][1] == "failed" and failed[2][2].startswith("Download failed: ") and len(failed[2][2]) > 30,
              "a failed download says why: %r" % failed[2])
        time.sleep(0.5)
        p.screenshot(os.path.join(ARTIFACTS, "pages-dark-download-failed.png"))
        p.invoke("set_model_path", {"path": os.path.join(FIXTURES, "models")})
        js("document.dispatchEvent(new Event('model-folder')); return 1;")
        stale = wait_for(lambda: (lambda n: n if all(r[2] == "In place" for r in n) else None)(notes()), 5) or notes()
        check(all(r[2] == "In place" for r in stale), "once the files are in place no failure stays: %r" % stale)
        buttons = js("return [document.querySelector('#download-all').className, document.querySelector('#reload-models').className];")
        check("btn-primary" not in buttons[0] and "btn-primary" in buttons[1], "with files, loading is the primary action: %r" % buttons)

        # --- the overlay strip with its shadow fits its window ----------------
        p.switch("overlay")
        js("window.__MURMEL__.__emit('recording-state-changed', true); window.__MURMEL__.__emit('audio-level', 0.08); return 1;")
        time.sleep(0.8)
        fit = js("""const s = document.querySelector('#strip'); const r = s.getBoundingClientRect();
            const sh = getComputedStyle(s).boxShadow.split(/,(?![^(]*\\))/).filter(x => !x.includes('inset'))
              .map(x => x.replace(/rgba?\\([^)]*\\)/, '').trim().split(/\\s+/).map(parseFloat));
            const [dx, dy, blur, spread] = sh[0]; const e = blur + (spread || 0);
            return [r.left - e + dx, r.top - e + dy, r.right + e + dx, r.bottom + e + dy, innerWidth, innerHeight];""")
        check(fit[0] >= 0 and fit[1] >= 0 and fit[2] <= fit[4] and fit[3] <= fit[5],
              "the strip's shadow stays inside the window: %r" % fit)
        p.screenshot(os.path.join(ARTIFACTS, "pages-dark-overlay.png"))
        js("window.__MURMEL__.__emit('recording-state-changed', false); return 1;")

        # --- brought back, the main window is the active one ------------------
        sink = subprocess.Popen(["xmessage", "-title", "focus-sink", "a window of another program"], env=p.env)
        try:
            check(wait_for(lambda: p.xdotool("search", "--name", "^focus-sink$").strip(), 10), "another window is up")
            main_id = p.xdotool("search", "--name", "^Speak Murmel$").split()[0]
            ways = [("the overlay's page", lambda: p.invoke("show_main_window", {})),
                    ("a second start", lambda: subprocess.run([os.path.abspath(PROGRAM)], env=p.env, cwd=p.work,
                                                              capture_output=True, timeout=20)),
                    ("the tray's show", lambda: watcher.click_menu_item("Show Main Window"))]
            for name, bring_back in ways:
                p.xdotool("windowactivate", "--sync", main_id)
                p.xdotool("key", "alt+F4")  # closing hides it
                wait_for(lambda: p.xdotool("search", "--onlyvisible", "--name", "^Speak Murmel$").strip() == "", 5)
                p.xdotool("search", "--name", "^focus-sink$", "windowactivate", "--sync")
                wait_for(lambda: active_window() == "focus-sink", 5)
                bring_back()
                check(wait_for(lambda: active_window() == "Speak Murmel", 5),
                      "after %s the main window is active (active: %r)" % (name, active_window()))
        finally:
            sink.terminate()
    finally:
        proxy.close()
        p.end(*sys.exc_info())
    failed_startup_load()
    if failures:
        print("%d check(s) failed" % len(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
