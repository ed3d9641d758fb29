"""The pages in the real program under Xvfb, driven through WebKitWebDriver.

Covers: the fragment picks the view (and only the overlay route fetches its
own chunk); the document, body and mount point stay transparent; the
overlay's level bars wave between 4 and 14 px in 0.8 s while the main
sheet's class of the same name keeps 16 px and 1.2 s, also in the overlay
window outside the overlay's elements; requests carry no referrer; without
models the record shortcut is refused in the overlay strip with the true
reason and starts nothing; the first-run guide leads from no models, through
a model folder and its load, to a first dictation by the shortcut, during
which the bars under the orb move; the record shortcut is answered exactly
once across both windows; settings changed in the page reach the back end
and "settings.json"; a failing command shows its text. Screenshots of the
views and of the guide's steps go to build/e2e-artifacts.
"""
import http.server
import json
import re
import os
import shutil
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.environ.get("MURMEL_SOURCE_DIR", "."), "tests", "support"))
from webdriver_program import Program, wait_for  # noqa: E402

BUILD = os.environ.get("MURMEL_BUILD_DIR", "build")
ARTIFACTS = os.path.join(BUILD, "e2e-artifacts")
FIXTURES = os.environ.get("MURMEL_FIXTURES", os.path.join(BUILD, "fixtures"))

failures = []


def map_state(title):
    out = subprocess.run(["xwininfo", "-name", title], capture_output=True, text=True).stdout
    return next((l.split(":", 1)[1].strip() for l in out.splitlines() if "Map State:" in l), "absent")


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what, flush=True)
    if not cond:
        failures.append(what)


# Samples an element's computed height for at least 2 s (more than one and a half
# waves of the slower kind) and, on a loaded machine whose timers fire late, on
# for up to 8 s until the range [lo, hi] was seen. Answers the range, the
# animation duration, and the running animation's play state and how far its
# clock moved meanwhile (the proof that it runs, not just a lucky frame).
SAMPLE_WAVE = """const [selector, outside, lo, hi] = arguments; const done = arguments[arguments.length - 1];
let el = selector ? document.querySelector(selector) : null, made = null;
if (outside) { made = el = document.createElement('span'); el.className = 'animate-wave';
  el.style.display = 'block'; el.style.width = '3px'; document.body.append(el); }
const anim = () => el.getAnimations().find(a => a.animationName) || null;
const clock = () => { const a = anim(); return a ? Number(a.currentTime) : NaN; };
const seen = [], opacity = [], start = performance.now(), clock0 = clock();
const step = () => { const cs = getComputedStyle(el); seen.push(parseFloat(cs.height)); opacity.push(parseFloat(cs.opacity));
  const t = performance.now() - start, min = Math.min(...seen), max = Math.max(...seen);
  if (t < 2000 || (t < 8000 && !(min <= lo && max >= hi))) { setTimeout(step, 16); return; }
  const a = anim(); const r = {min, max, omin: Math.min(...opacity), duration: getComputedStyle(el).animationDuration,
    n: seen.length, ms: Math.round(t), name: a ? a.animationName : null, play: a ? a.playState : null,
    advanced: Math.round(clock() - clock0), live: document.documentElement.classList.contains('live')};
  if (made) made.remove(); done(r); };
step();"""

# Each element's CSS animation: its name, play state, and how far its clock
# moved over 1.2 s (a held animation's stands still).
MOVING = """const [selectors] = arguments; const done = arguments[arguments.length - 1];
const anim = s => { const e = document.querySelector(s); return e && e.getAnimations().find(a => a.animationName) || null; };
const t0 = selectors.map(s => { const a = anim(s); return a ? Number(a.currentTime) : NaN; });
setTimeout(() => done(selectors.map((s, i) => { const a = anim(s);
  return a ? [a.animationName, a.playState, Math.round(Number(a.currentTime) - t0[i])] : [s, null, 0]; })), 1200);"""


def moves(m, name):
    return m[0] == name and m[1] == "running" and m[2] > 800


def focus_elsewhere(env):
    """Gives the focus to a window of another program; answers that program."""
    sink = subprocess.Popen(["xmessage", "-title", "focus-sink", "a window of another program"], env=env)
    wait_for(lambda: subprocess.run(["xdotool", "search", "--name", "^focus-sink$"], env=env, capture_output=True,
                                    text=True).stdout.strip(), 10)
    subprocess.run(["xdotool", "search", "--name", "^focus-sink$", "windowactivate", "--sync"], env=env,
                   capture_output=True)
    return sink


BACKGROUNDS = """return ['html', 'body', '#app'].map(s => getComputedStyle(document.querySelector(s)).backgroundColor);"""


class RefererCatcher(http.server.BaseHTTPRequestHandler):
    seen = []

    def do_GET(self):
        RefererCatcher.seen.append((self.path, self.headers.get("Referer")))
        self.send_response(200)
        self.send_header("Access-Control-Allow-Origin", "*")
        self.send_header("Content-Type", "image/svg+xml")
        self.end_headers()
        self.wfile.write(b'<svg xmlns="http://www.w3.org/2000/svg" width="1" height="1"/>')

    def log_message(self, *args):
        pass


def main():
    # The front end the program carries: seven files.
    dist = os.path.join(BUILD, "web-dist")
    files = sorted(os.path.relpath(os.path.join(r, f), dist) for r, _, fs in os.walk(dist) for f in fs)
    kinds = sorted(re.sub(r"-[A-Za-z0-9_-]{8}\.", "-#.", f) for f in files)
    check(kinds == ["assets/Overlay-#.css", "assets/Overlay-#.js", "assets/index-#.css", "assets/index-#.js",
                    "index.html", "vite.svg", "webview.svg"], "the seven assets: %r" % files)
    os.makedirs(ARTIFACTS, exist_ok=True)
    referer_server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), RefererCatcher)
    threading.Thread(target=referer_server.serve_forever, daemon=True).start()

    d = Program(settings={"silent_start": False})
    d.__enter__()
    js, use, env, log = d.js, d.switch, d.env, d.log
    settings_file = os.path.join(d.work, "data", "com.murmel.app", "settings.json")
    try:
        check(sorted(d.views) == ["main", "overlay"], "both windows are driven: %s" % sorted(d.views))
        for label in d.views:  # the overlay view arrives with its own chunk
            use(label)
            wait_for(lambda: js("return document.querySelector('#app').childElementCount > 0"), 10)

        # --- routes and the lazily fetched overlay chunk -------------------
        resources = "return [...document.styleSheets].map(s => s.href || '');"
        use("main")
        check(js("return [!!document.querySelector('.shell [data-view=dictation]'), !!document.querySelector('.overlay-view')];")
              == [True, False], "without a fragment the page shows the main view")
        main_loaded = js(resources)
        check(not any("/assets/Overlay-" in r for r in main_loaded), "main fetches no overlay chunk: %r" % main_loaded)
        use("overlay")
        check(js("return [!!document.querySelector('.overlay-view .overlay-strip'), !!document.querySelector('.shell')];")
              == [True, False], "with #/float the page shows the overlay view")
        over_loaded = js(resources)
        check(any("/assets/Overlay-" in r for r in over_loaded), "the overlay route fetched its own style sheet: %r" % over_loaded)

        # --- transparency ------------------------------------------------------
        for label in ("overlay", "main"):
            use(label)
            check(js(BACKGROUNDS) == ["rgba(0, 0, 0, 0)"] * 3, "%s: html, body and #app are transparent" % label)

        # --- the first-run guide opens by itself without models --------------------
        use("main")
        check(wait_for(lambda: js("return document.querySelector('#guide')?.dataset.step || '';") == "welcome", 10),
              "the first-run guide opens on a start without models")
        time.sleep(1.2)  # its steps come in
        d.screenshot(os.path.join(ARTIFACTS, "pages-guide-welcome.png"))

        # --- level bars: the overlay's own wave against the main sheet's ---------
        # The overlay's bars move while a recording shows (replayed on its bridge).
        use("overlay")
        js("window.__MURMEL__.__emit('recording-state-changed', true); return 1;")
        check(wait_for(lambda: map_state("overlay") == "IsViewable", 5), "overlay shown for sampling")
        bar = d.run_async(SAMPLE_WAVE, ".overlay-view .bar", False, 4.5, 13)
        check(bar["duration"] == "0.8s" and bar["play"] == "running" and 4 <= bar["min"] <= 4.5 and 13 <= bar["max"] <= 14 and bar["omin"] < 0.7,
              "overlay bars wave between 4 and 14 px in 0.8 s, from opacity 0.6: %r" % bar)
        other = d.run_async(SAMPLE_WAVE, "", True, 4.5, 15)
        check(other["duration"] == "1.2s" and other["max"] > 14.5,
              "in the overlay window the class outside the overlay view keeps 16 px / 1.2 s: %r" % other)
        js("window.__MURMEL__.__emit('recording-state-changed', false); return 1;")
        check(wait_for(lambda: map_state("overlay") == "IsUnMapped", 5), "the overlay hides with the recording")
        use("main")
        # The main window's endless animations run while it is on screen and focused.
        check(d.invoke("show_main_window", {}) == {"ok": None} and
              wait_for(lambda: map_state("Speak Murmel") == "IsViewable", 5), "main is on screen")
        check(wait_for(lambda: js("return document.documentElement.classList.contains('live');"), 5),
              "the shown main window is live (visible and focused)")
        main_wave = d.run_async(SAMPLE_WAVE, "", True, 4.5, 15)
        check(main_wave["duration"] == "1.2s" and main_wave["play"] == "running" and 4 <= main_wave["min"] <= 4.5 and 15 <= main_wave["max"] <= 16,
              "the main sheet's wave goes 4 to 16 px in 1.2 s: %r" % main_wave)

        # --- no referrer ---------------------------------------------------------
        target = "http://127.0.0.1:%d/" % referer_server.server_address[1]
        d.run_async("""const [u] = arguments; const done = arguments[arguments.length - 1];
            const img = new Image(); img.onload = img.onerror = () => fetch(u + 'fetch', {mode: 'no-cors'}).then(done, done);
            img.src = u + 'img';""", target)
        seen = dict(RefererCatcher.seen)
        check(set(seen) == {"/img", "/fetch"} and all(v is None for v in seen.values()),
              "requests of the page carry no referrer: %r" % RefererCatcher.seen)
        # The web view sends none from this scheme anyway, so the page as served
        # is checked too: its head in order, no inline script, only the mount point.
        head = d.run_async("""const done = arguments[arguments.length - 1];
            fetch('/index.html').then(r => r.text()).then(t => { const doc = new DOMParser().parseFromString(t, 'text/html');
              const d = e => e.tagName === 'META' ? (e.getAttribute('charset') ? 'charset=' + e.getAttribute('charset')
                  : e.name + '=' + e.content) : e.tagName === 'LINK' ? e.rel + ' ' + (e.type || '') + ' ' + (e.hasAttribute('crossorigin') ? 'co ' : '') + e.getAttribute('href')
                  : e.tagName === 'SCRIPT' ? 'script ' + e.type + ' ' + (e.hasAttribute('crossorigin') ? 'co ' : '') + e.getAttribute('src')
                  : e.tagName + ' ' + e.textContent;
              done({lang: doc.documentElement.lang, head: [...doc.head.children].map(d),
                    body: doc.body.innerHTML.trim(), inline: [...doc.scripts].filter(s => !s.src).length}); }, e => done(String(e)));""")
        heads = head["head"] if isinstance(head, dict) else []
        shape = [h.split(" /assets/")[0] if "/assets/" in h else h for h in heads]
        check(isinstance(head, dict) and head["lang"] == "en" and head["body"] == '<div id="app"></div>' and head["inline"] == 0
              and shape == ["charset=UTF-8", "icon image/svg+xml /vite.svg", "viewport=width=device-width, initial-scale=1.0",
                            "referrer=no-referrer", "TITLE Speak Murmel", "script module co", "stylesheet  co"]
              and heads[5].endswith(".js") and heads[6].endswith(".css"), "the served page's skeleton: %r" % head)

        # --- without models the shortcut is refused with the true reason ----------
        use("main")
        js("window.__seen = []; window.__MURMEL__.listen('recording-state-changed', p => window.__seen.push(p)); return 1;")
        subprocess.run(["xdotool", "key", "alt+s"], env=env)
        use("overlay")

        def strip_note():
            return js("const s = document.querySelector('#strip');"
                      " return s.dataset.state === 'note' ? [s.dataset.kind, s.textContent] : null;")
        strip = wait_for(strip_note, 5)
        check(bool(strip) and strip[0] == "error" and "No speech models yet" in strip[1],
              "the overlay strip says that there are no models yet: %r" % strip)
        # The note stays a few seconds; its window is mapped while it shows.
        shown = wait_for(lambda: map_state("overlay") == "IsViewable" or not strip_note(), 5) and \
            map_state("overlay") == "IsViewable"
        check(shown, "the overlay shows itself for the refusal")
        if shown:
            d.screenshot(os.path.join(ARTIFACTS, "pages-overlay-error.png"))
        use("main")
        time.sleep(0.5)
        check(js("return window.__seen;") == [], "nothing was started: %r" % js("return window.__seen;"))

        # --- the guide: from no models to a first dictation ----------------------
        use("main")
        d.click("#guide [data-action=start]")
        check(wait_for(lambda: js("return document.querySelector('#guide').dataset.step;") == "models", 5),
              "the guide asks for the models")
        time.sleep(1.6)
        d.screenshot(os.path.join(ARTIFACTS, "pages-guide-models.png"))
        # First a folder whose files are all there but whose recogniser fails to load.
        bad = os.path.join(d.work, "bad-models")
        os.makedirs(bad)
        os.symlink(os.path.join(FIXTURES, "broken", "bad_graph", "sensevoice"), os.path.join(bad, "sensevoice"))
        os.symlink(os.path.join(FIXTURES, "models", "vad"), os.path.join(bad, "vad"))
        js("const i = document.querySelector('#guide-model-path'); i.value = arguments[0]; return 1;", bad)
        d.click("#guide [data-action=use-folder]")
        check(wait_for(lambda: d.invoke("get_model_path", {}) == {"ok": bad}, 5),
              "the folder chosen in the guide reached the back end")
        step = lambda: js("return document.querySelector('#guide')?.dataset.step || '';")
        retry = "return document.querySelector('#guide [data-action=load]')?.textContent || '';"
        check(wait_for(lambda: step() == "load" and js(retry) == "Try again", 40),
              "the guide offers to try again after a failed load: %r %r" % (step(), js(retry)))
        check(not js("return !!document.querySelector('#guide .animate-spin');"),
              "nothing turns once the load has failed")
        d.invoke("set_model_path", {"path": os.path.join(FIXTURES, "models")})
        d.click("#guide [data-action=load]")
        check(wait_for(lambda: step() == "try", 40), "the guide loaded the models and asks for a dictation: %r" % step())
        check(js("return document.querySelector('#model-status').textContent;") == "Models ready", "the sidebar says the models are ready")
        time.sleep(1.6)
        d.screenshot(os.path.join(ARTIFACTS, "pages-guide-try.png"))
        js("window.__seen = []; return 1;")
        subprocess.run(["xdotool", "key", "alt+s"], env=env)
        check(wait_for(lambda: js("return window.__seen;") == [True], 10), "the shortcut started a recording")
        # The bars under the orb move while the recording runs (main is focused).
        check(wait_for(lambda: js("return document.documentElement.classList.contains('live');"), 10),
              "main stays live (on screen and focused) while the recording runs")
        bars = d.run_async(SAMPLE_WAVE, "#orb-waves span", False, 4.5, 14)
        check(bars["duration"] == "1.2s" and bars["play"] == "running" and bars["advanced"] > 1000
              and bars["max"] - bars["min"] > 6,
              "the level bars under the orb move while recording: %r" % bars)
        # A recording shows, wherever the focus is: with another program in front
        # the bars, the orb's ripple and breath and the badge still move.
        sink = focus_elsewhere(env)
        try:
            check(wait_for(lambda: not js("return document.hasFocus();"), 5), "another program has the focus")
            moving = d.run_async(MOVING, ["#orb-waves span", ".orb-stage .orb-ring", ".orb-stage .orb", ".rec-badge-dot"])
            check(all(moves(m, n) for m, n in zip(moving, ["wave", "emotionRipple", "orbBreathe", "pulse"])),
                  "the recording's display moves in the background: %r" % moving)
        finally:
            sink.terminate()
        use("overlay")
        check(js("return document.querySelector('#strip').dataset.state;") == "recording"
              and wait_for(lambda: map_state("overlay") == "IsViewable", 5), "the overlay strip shows the recording")
        subprocess.run(["paplay", "-d", "murmel_sink", os.path.join(FIXTURES, "speech_16k.wav")], check=True)
        use("main")
        check(wait_for(lambda: step() == "done", 30), "the guide shows the first dictation: %r" % step())
        first = js("return document.querySelector('#guide-first-text')?.textContent || '';")
        check(bool(first.strip()), "the guide quotes what was heard: %r" % first)
        time.sleep(1.6)
        d.screenshot(os.path.join(ARTIFACTS, "pages-guide-done.png"))
        subprocess.run(["xdotool", "key", "alt+s"], env=env)
        check(wait_for(lambda: js("return window.__seen;") == [True, False], 10),
              "the shortcut stopped the recording, each press answered once: %r" % js("return window.__seen;"))
        check(wait_for(lambda: map_state("overlay") == "IsUnMapped", 5), "the overlay hides after the recording")
        d.click("#guide [data-action=finish]")
        check(wait_for(lambda: not js("return !!document.querySelector('.popup-backdrop');"), 5), "the guide closes")
        check(d.invoke("load_secure_data", {"key": "first_run_guide"}) == {"ok": "done"}, "the guide is not shown again")
        texts = lambda: js("return [...document.querySelectorAll('#results .result-text')].map(e => e.textContent);")
        check(wait_for(texts, 5), "the utterance is listed: %r" % texts())
        meta = js("return document.querySelector('#results .result .result-meta').textContent;")
        check("<|" not in meta and "s" in meta, "its details are shown without the recogniser's tag marks: %r" % meta)
        d.click("#results .result [title='Play recording']")
        played = wait_for(lambda: js("const a = document.querySelector('[data-view=dictation] audio');"
                                     " return a.src.startsWith('blob:') && a.currentTime > 0 ? a.duration : 0;"), 10)
        check(bool(played) and 0.5 < played < 10, "the result's recording plays in the page (%r s)" % played)
        check(not js("return document.querySelector('.toast-error')?.textContent || '';"), "playback raised no error")
        js("document.querySelector('[data-view=dictation] audio').pause(); return 1;")

        # --- at rest in the background: the idle orb holds still, a result's emotion moves
        sink = focus_elsewhere(env)
        try:
            check(wait_for(lambda: not js("return document.documentElement.classList.contains('live');"), 5),
                  "without the focus and a recording the main window is not live")
            # The last result's emotion has gone from the orb.
            wait_for(lambda: not js("return document.querySelector('.orb-stage').dataset.emotion;"), 6)
            # A spinner like the guide's "Loading the models" shows work: it turns.
            js("const s = document.createElement('span'); s.id = 'test-spinner'; s.className = 'animate-spin';"
               " s.style.display = 'inline-block'; document.querySelector('.shell').append(s); return 1;")
            held, spinner = d.run_async(MOVING, [".orb-stage .orb", "#test-spinner"])
            js("document.querySelector('#test-spinner').remove(); return 1;")
            check(held[:2] == ["orbBreathe", "paused"] and held[2] == 0, "the idle orb rests: %r" % held)
            check(moves(spinner, "spin"), "a spinner turns in the background: %r" % spinner)
            for emotion, orb, glow in (("SURPRISED", "orbBreathe", "talk"), ("ANGRY", "tremble", "pulseEmotion")):
                js("window.__MURMEL__.__emit('asr-result', arguments[0]); return 1;",
                   "Heard in the background. [Emotion: %s] [Event: Speech] [Duration: 1.20s] [Audio: ]" % emotion)
                moving = d.run_async(MOVING, [".orb-stage .orb", ".orb-stage .orb-glow", ".orb-stage .orb-ping"])
                check(all(moves(m, n) for m, n in zip(moving, [orb, glow, "orbPing"])),
                      "a %s result's emotion moves in the background: %r" % (emotion, moving))
        finally:
            sink.terminate()
        d.invoke("show_main_window", {})

        # --- settings round trip ---------------------------------------------------
        use("main")
        js("location.hash = '#/settings'; return 1;")
        check(wait_for(lambda: js("const v = document.querySelector('[data-view=settings]'); return !!v && v.isConnected"
                                  " && !document.querySelector('[data-view=dictation]')?.isConnected && !!document.querySelector('#primary-language option:checked');"), 5),
              "the settings route replaces the dictation view")
        js("""const sel = document.querySelector('#primary-language'); sel.value = 'en'; sel.dispatchEvent(new Event('change'));
              const r = document.querySelector('#vad-threshold'); r.value = '0.65'; r.dispatchEvent(new Event('change'));
              const s = document.querySelector('#shortcut-record');
              for (const code of ['KeyK', 'KeyE']) { s.focus();
                s.dispatchEvent(new KeyboardEvent('keydown', {key: code[3].toLowerCase(), code, ctrlKey: true, bubbles: true})); }
              return 1;""")
        check(wait_for(lambda: d.invoke("get_primary_language", {}) == {"ok": "en"}, 5), "the language reached the back end")
        thr = d.invoke("get_vad_threshold", {}).get("ok")
        check(isinstance(thr, (int, float)) and abs(thr - 0.65) < 1e-6, "the voice threshold reached the back end: %r" % thr)
        # Ctrl+K is refused (the keyboard hook cannot fire it); Ctrl+E is taken.
        sc = wait_for(lambda: (d.invoke("get_shortcuts", {}).get("ok") or {}).get("record") == "Ctrl+E", 5)
        check(sc, "a captured shortcut reached the back end: %r" % d.invoke("get_shortcuts", {}))
        hint = js("return document.querySelector('#shortcut-hint').textContent;")
        check("Ctrl+K" in hint and "cannot" in hint, "a shortcut that cannot fire is refused with a note: %r" % hint)
        saved = json.load(open(settings_file))
        check(saved.get("primary_language") == "en" and abs(saved.get("vad_threshold", 0) - 0.65) < 1e-6,
              "settings.json holds the page's changes: %r" % saved)
        # A microphone choice is kept in the enciphered store, and used.
        mic = wait_for(lambda: js("""const o = [...document.querySelectorAll('#microphone option')].find(o => o.value.includes('MurmelMic'));
                                     if (!o) return null; const m = document.querySelector('#microphone'); m.value = o.value;
                                     m.dispatchEvent(new Event('change')); return o.value;"""), 5)
        check(bool(mic) and wait_for(lambda: d.invoke("load_secure_data", {"key": "preferred_microphone"}) == {"ok": mic}, 5),
              "the chosen microphone is kept: %r" % mic)
        js("location.hash = '#/'; window.__seen = []; return 1;")
        subprocess.run(["xdotool", "key", "ctrl+e"], env=env)
        check(wait_for(lambda: js("return window.__seen;") == [True], 10), "the new shortcut starts a recording")
        check(wait_for(lambda: "Using input device: MurmelMic" in open(log).read(), 5), "the chosen microphone is used")
        subprocess.run(["xdotool", "key", "ctrl+e"], env=env)
        check(wait_for(lambda: js("return window.__seen;") == [True, False], 10), "and stops it")
        js("location.hash = '#/settings'; return 1;")
        time.sleep(0.8)
        d.screenshot(os.path.join(ARTIFACTS, "pages-settings.png"))

        # --- screenshots -------------------------------------------------------------
        # The overlay as a recording shows it (its state replayed on the page's own bridge).
        use("overlay")
        js("window.__MURMEL__.__emit('recording-state-changed', true); window.__MURMEL__.__emit('audio-level', 0.08); return 1;")
        wait_for(lambda: map_state("overlay") == "IsViewable", 5)
        time.sleep(0.6)
        d.screenshot(os.path.join(ARTIFACTS, "pages-overlay.png"))
        # The bars follow the level: shaped like a voice while it is up, all
        # back to their rest height when it drops.
        scales = "return [...document.querySelectorAll('.overlay-bars .bar-slot')].map(e => new DOMMatrix(getComputedStyle(e).transform).d);"
        up = js(scales)
        check(len(up) == 7 and up == up[::-1] and up[0] < up[1] < up[2] and min(up) > 1, "the bars rise with the level: %r" % up)
        js("window.__MURMEL__.__emit('audio-level', 0); return 1;")
        check(wait_for(lambda: all(abs(x - 0.7) < 1e-3 for x in js(scales)), 5), "the bars fall back: %r" % js(scales))
        d.s("POST", "/window/rect", {"x": 600, "y": 640})
        subprocess.run(["import", "-window", "root", os.path.join(ARTIFACTS, "pages-desktop.png")], env=env)
        js("window.__MURMEL__.__emit('recording-state-changed', false); return 1;")
        use("main")
        for path, name in (("#/models", "models"), ("#/", "dictation")):
            js("window.scrollTo(0, 0); return 1;")
            js("location.hash = arguments[0]; return 1;", path)
            if name == "dictation":
                js("""for (const l of ['Hello, this is a test of Speak Murmel. [Emotion: HAPPY] [Event: Speech] [Duration: 2.41s] [Audio: /tmp/rec_1.recpak]',
                        'Second line without a kept recording. [Emotion: NEUTRAL] [Event: Speech] [Duration: 1.07s] [Audio: ]'])
                        window.__MURMEL__.__emit('asr-result', l); return 1;""")
            time.sleep(1.2)
            d.screenshot(os.path.join(ARTIFACTS, "pages-%s.png" % name))
        items = js("return [...document.querySelectorAll('#results .result-text')].map(e => e.textContent);")
        check(items[:2] == ["Second line without a kept recording.", "Hello, this is a test of Speak Murmel."],
              "results list the recognised text, newest first: %r" % items)
        # Playing a result whose archive is missing answers with the back end's text.
        js("document.querySelectorAll('#results .result')[1].querySelector('[title=\"Play recording\"]').click(); return 1;")
        toast = wait_for(lambda: js("return [...document.querySelectorAll('.toast-error')].map(t => t.textContent).join('|');"), 5)
        check(bool(toast) and "Could not play the recording" in toast, "a failed playback is shown: %r" % toast)
    finally:
        referer_server.shutdown()
        if os.path.exists(log):
            shutil.copy(log, os.path.join(ARTIFACTS, "pages-out.log"))
        d.end(*sys.exc_info())
    if failures:
        print("%d check(s) failed" % len(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
