#!/usr/bin/env python3
"""Runs the panel's benchmarks and prints one table.

In-process figures come from vela-bench (Google Benchmark); the rest from
whole runs of vela-host on a generated device (--frame-log gives each
presented frame with its time and its cost; /proc gives CPU and wake-ups).

  vela_bench.py --bin BUILD/bin --out FOLDER [--only a,b] [--repeat N] [--smoke]

--smoke runs each figure once with its smallest workload and only checks
that it completed with sane output (the test run); without it the table is
printed and written as FOLDER/bench.json.
"""

import argparse
import json
import os
import platform
import queue
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import procstat  # noqa: E402

FIGURES = ["frames", "startup", "idle", "playing", "tracks", "metadata", "scan", "contacts", "cache", "photo"]

# The busy pages, in the order the frame script visits them. Each is drawn
# for the 3 s after a focus change (every pass draws then), and those frames
# are its sample.
PAGES = ["car, live speed", "settings box", "drive-log page", "player, playing", "phone call log",
         "phone search, keypad"]

# Panel coordinates (480 x 800 screen; the panel is 480 x 712 below the top
# bar): the tabs, the car page's record and history buttons, the player's
# playlist button, the first list row, the call log's keypad button, keys.
FRAME_SCRIPT = """wait frame
wait {settle}
# car page, recording: the speed follows the demo drive
tap 70 510
wait {live}
focus out
wait 300
focus in
wait {sample}
# settings box over the car page
tap 70 510
wait 1500
softkey 2
wait 1500
focus out
wait 300
focus in
wait {sample}
softkey 2
wait 1500
# the drive log just recorded, with its addresses and map
tap 125 378
wait 2000
tap 200 60
wait {map}
focus out
wait 300
focus in
wait {sample}
# the player playing the long track
tap 240 650
wait 1500
tap 393 250
wait 2500
tap 200 180
wait 3000
focus out
wait 300
focus in
wait {sample}
# the call log
tap 400 650
wait 2500
focus out
wait 300
focus in
wait {sample}
# the dialer after the keys 2 and 6
tap 415 508
wait 1500
tap 240 335
wait 500
tap 400 440
wait 1500
focus out
wait 300
focus in
wait {sample}
quit
"""

PLAY_SCRIPT = """wait frame
wait 3000
tap 240 650
wait 1500
tap 393 250
wait 2500
tap 200 180
"""

# The storage card's first playlist played, each tap once the panel has
# taken the one before, then the car kit's remote pressing Next: {nexts}
# holds the presses, each followed by its wait. The pace follows the panel,
# not the clock, so that a loaded machine slows the run and skips nothing.
TRACKS_SCRIPT = """wait frame
wait settled 60000
tap 240 650
wait settled 60000
tap 393 250
wait settled 60000
tap 200 180
wait playing 60000
wait {first}
bluetooth radio on
bluetooth connect audio
wait 500
{nexts}wait {last}
quit
"""
# One press of Next: the next one comes once the track it started plays and
# has played a while.
TRACKS_NEXT = "bluetooth next\nwait playing 60000\nwait %d\n"

# Each playback backend with the formats the media manager gives it.
TRACK_BACKENDS = [("media graph", ["m4a"]), ("player control", ["mp3", "wma"])]


def tail(lines, count=80):
    """For a failure's message: a sanitizer's first report (from its
    WARNING or ERROR line) where there is one, else the last output lines."""
    texts = [text for _, text in lines]
    for i, text in enumerate(texts):
        if "WARNING: ThreadSanitizer" in text or "ERROR: AddressSanitizer" in text:
            return "\n".join(texts[i:i + count])
    return "\n".join(texts[-count:])


class Run:
    """vela-host running on a fresh data folder, its output lines collected
    with their arrival times (seconds since the start)."""

    def __init__(self, args, bin_dir, data, script=None, seconds=None, extra=()):
        cmd = [os.path.join(bin_dir, "vela-host"), "--data", data, "--frame-log", "--headless"] + list(extra)
        if script is not None:
            path = os.path.join(data, "bench-script.txt")
            with open(path, "w") as f:
                f.write(script)
            cmd += ["--script", path]
        if seconds is not None:
            cmd += ["--seconds", str(seconds)]
        env = dict(os.environ, MESA_SHADER_CACHE_DISABLE="true", TZ="UTC", LC_ALL="C.UTF-8")
        env.pop("DISPLAY", None)
        self.lines = queue.Queue()
        self.start = time.monotonic()
        self.process = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env,
                                        text=True, errors="replace")
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.all = []

    def _read(self):
        for line in self.process.stdout:
            self.lines.put((time.monotonic() - self.start, line.rstrip("\n")))
        self.lines.put(None)

    def collect(self, timeout):
        """Every line until the process ends (at most `timeout` seconds)."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                self.process.kill()
                raise RuntimeError("vela-host did not end within %d s" % timeout)
            try:
                item = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            if item is None:
                break
            self.all.append(item)
        self.process.wait()
        return self.all

    def wait_for(self, text, timeout):
        """Arrival time of the first line containing `text`."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            try:
                item = self.lines.get(timeout=left)
            except queue.Empty:
                return None
            if item is None:
                self.lines.put(None)
                return None
            self.all.append(item)
            if text in item[1]:
                return item[0]


def frame_lines(lines):
    """(arrival, host ms, cost us) of each "[host] frame N at MS ms, prepared
    and drawn in US us" line."""
    out = []
    for at, line in lines:
        if line.startswith("[host] frame ") and " at " in line:
            words = line.split()
            try:
                out.append((at, int(words[4]), int(words[-2])))
            except (IndexError, ValueError):
                pass
    return out


def check(condition, message):
    if not condition:
        raise RuntimeError(message)


def percentile(values, p):
    ordered = sorted(values)
    if not ordered:
        return 0.0
    k = min(len(ordered) - 1, max(0, int(round(p / 100.0 * (len(ordered) - 1)))))
    return ordered[k]


# ---- the device ----

def make_device(work, seconds):
    """A data folder whose storage card holds one playlist of one track of
    `seconds` (made by sox and lame)."""
    data = tempfile.mkdtemp(prefix="data-", dir=work)
    music = os.path.join(data, "device", "Storage Card", "Music")
    os.makedirs(music)
    track = os.path.join(work, "long-%d.mp3" % seconds)
    if not os.path.exists(track):
        wav = os.path.join(work, "long.wav")
        subprocess.run(["sox", "-q", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", str(seconds),
                        "sine", "440", "gain", "-12"], check=True)
        subprocess.run(["lame", "--quiet", "-b", "96", "--tt", "Long Road", "--ta", "Bench Artist", wav, track],
                       check=True)
        os.remove(wav)
    shutil.copy(track, os.path.join(music, "Long Road.mp3"))
    with open(os.path.join(music, "Bench.m3u"), "w", newline="") as f:
        f.write("#EXTM3U\r\n#EXTINF:%d,Bench Artist - Long Road\r\nLong Road.mp3\r\n" % seconds)
    return data


def make_track_device(work, formats, per_format):
    """A data folder whose storage card holds one playlist of `per_format`
    20-second tracks of each format (mp3 by lame; m4a and wma by ffmpeg),
    the formats taking turns."""
    data = tempfile.mkdtemp(prefix="data-", dir=work)
    music = os.path.join(data, "device", "Storage Card", "Music")
    os.makedirs(music)
    wav = os.path.join(work, "track.wav")
    if not os.path.exists(wav):
        subprocess.run(["sox", "-q", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "20", "pluck", "C4",
                        "pluck", "E4", "pluck", "G4", "gain", "-6"], check=True)
    names = []
    for i in range(per_format):
        for fmt in formats:
            name = "Track %d.%s" % (i + 1, fmt)
            made = os.path.join(work, "track-%d.%s" % (i, fmt))
            if not os.path.exists(made):
                if fmt == "mp3":
                    cmd = ["lame", "--quiet", "-b", "96", "--tt", name, wav, made]
                else:
                    codec = "aac" if fmt == "m4a" else "wmav2"
                    cmd = ["ffmpeg", "-loglevel", "error", "-y", "-i", wav, "-c:a", codec, "-b:a", "96k",
                           "-metadata", "title=" + name, made]
                subprocess.run(cmd, check=True)
            shutil.copy(made, os.path.join(music, name))
            names.append(name)
    with open(os.path.join(music, "Bench.m3u"), "w", newline="") as f:
        f.write("#EXTM3U\r\n" + "".join("%s\r\n" % name for name in names))
    return data


def make_corpus(work, copies):
    """The metadata corpus: MP3 with ID3v1, ID3v2.3 (with a cover) and
    ID3v2.4 (ffmpeg), M4A, WAV and WMA, each `copies` times. Returns the
    folder, the number of files, and how many of them carry a title the
    panel reads (its WAVE parser reads the format and the time only)."""
    folder = os.path.join(work, "media")
    if os.path.isdir(folder):
        shutil.rmtree(folder)
    os.makedirs(folder)
    src = os.path.join(work, "corpus-src")
    os.makedirs(src, exist_ok=True)
    wav = os.path.join(src, "tone.wav")
    subprocess.run(["sox", "-q", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "20", "pluck", "C4",
                    "pluck", "E4", "gain", "-6"], check=True)
    cover = os.path.join(src, "cover.png")
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=c=teal:s=300x300", "-frames:v",
                    "1", cover], check=True)
    tags = ["--tt", "Corpus Title", "--ta", "Corpus Artist", "--tl", "Corpus Album", "--ty", "2024", "--tn", "3/9",
            "--tg", "Jazz"]
    made = {}
    made["id3v1.mp3"] = ["lame", "--quiet", "-b", "128", "--id3v1-only"] + tags + [wav]
    made["id3v23-cover.mp3"] = ["lame", "--quiet", "-b", "128", "--id3v2-only", "--ti", cover] + tags + [wav]
    meta = ["-metadata", "title=Corpus Title", "-metadata", "artist=Corpus Artist", "-metadata",
            "album=Corpus Album", "-metadata", "date=2024", "-metadata", "track=3/9", "-metadata", "genre=Jazz"]
    ff = ["ffmpeg", "-loglevel", "error", "-y", "-i", wav]
    made["id3v24.mp3"] = ff + ["-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", "4"] + meta
    made["aac.m4a"] = ff + ["-c:a", "aac", "-b:a", "128k"] + meta
    made["pcm.wav"] = ff + ["-c:a", "pcm_s16le"] + meta
    made["wma2.wma"] = ff + ["-c:a", "wmav2", "-b:a", "128k"] + meta
    files = 0
    titled = 0
    for name, cmd in made.items():
        out = os.path.join(src, name)
        subprocess.run(cmd + [out], check=True)
        for i in range(copies):
            base, ext = os.path.splitext(name)
            shutil.copy(out, os.path.join(folder, "%s-%03d%s" % (base, i, ext)))
        files += copies
        if not name.endswith(".wav"):
            titled += copies
    return folder, files, titled


# ---- whole-process figures ----

def figure_frames(opt):
    settle, live, sample, mapwait = (4000, 3000, 2000, 3000) if opt.smoke else (4000, 8000, 3500, 4000)
    data = make_device(opt.work, 60)
    script = FRAME_SCRIPT.format(settle=settle, live=live, sample=sample, map=mapwait)
    # Whole frames: a page's frame cost, not that of what changed in it.
    run = Run(opt, opt.bin, data, script=script, extra=["--whole-frames"])
    lines = run.collect(timeout=300)
    check(run.process.returncode == 0, "vela-host ended with %s:\n%s" % (run.process.returncode, tail(lines)))
    # Frames after each "focus in" until the next action belong to one page.
    segments = []
    current = None
    for at, line in lines:
        if line == "[host] focus in":
            current = []
            segments.append(current)
        elif line.startswith("[host] frame "):
            if current is not None:
                current.append(line)
        elif line.startswith("[host] ") and not line.startswith("[host] softkeys") and current is not None:
            current = None
    check(len(segments) == len(PAGES), "expected %d sampled pages, saw %d" % (len(PAGES), len(segments)))
    rows = []
    for page, segment in zip(PAGES, segments):
        costs = [c / 1000.0 for _, _, c in frame_lines([(0, l) for l in segment])]
        check(len(costs) > 0, "no frame was drawn for the page '%s'" % page)
        check(all(c > 0 for c in costs), "a frame of '%s' has no cost" % page)
        rows.append({"page": page, "frames": len(costs), "median_ms": statistics.median(costs),
                     "p95_ms": percentile(costs, 95)})
    return rows


def figure_startup(opt):
    runs = 1 if opt.smoke else max(3, opt.repeat)
    firsts, dones = [], []
    for _ in range(runs):
        data = make_device(opt.work, 10)
        # The smoke run ends once the first frame is there, however slow the
        # build; the measured runs last 5 s.
        if opt.smoke:
            run = Run(opt, opt.bin, data, script="wait frame\nquit\n", seconds=120)
        else:
            run = Run(opt, opt.bin, data, seconds=5)
        done = run.wait_for("STARTUP DONE", 120)
        first = run.wait_for("[host] frame 1 at", 120)
        run.collect(timeout=120)
        check(done is not None, "no start-up-done line")
        check(first is not None, "no first frame")
        firsts.append(first * 1000.0)
        dones.append(done * 1000.0)
    return {"first_frame_ms": statistics.median(firsts), "startup_done_ms": statistics.median(dones),
            "runs": runs}


def measure_window(opt, script, settle, window, track_seconds):
    data = make_device(opt.work, track_seconds)
    run = Run(opt, opt.bin, data, script=script, seconds=settle + window + 3)
    time.sleep(settle)
    before = procstat.snapshot(run.process.pid)
    t0 = time.monotonic() - run.start
    time.sleep(window)
    after = procstat.snapshot(run.process.pid)
    t1 = time.monotonic() - run.start
    lines = run.collect(timeout=settle + window + 120)
    check(run.process.returncode == 0, "vela-host ended with %s:\n%s" % (run.process.returncode, tail(lines)))
    check(len(after) > 3, "the host's threads were not seen")
    rows, total_cpu = procstat.difference(before, after, t1 - t0)
    frames = [f for f in frame_lines(lines) if t0 <= f[0] <= t1]
    threads = {name: {"threads": r["threads"], "wakeups_per_s": r["wakeups_per_s"],
                      "max_thread_wakeups_per_s": r["max_wakeups_per_s"], "cpu_percent": r["cpu_percent"]}
               for name, r in rows.items()}
    return {"seconds": t1 - t0, "frames": len(frames), "frames_per_s": len(frames) / (t1 - t0),
            "cpu_percent": total_cpu, "threads": threads,
            "max_wakeups_per_s": max(r["max_wakeups_per_s"] for r in rows.values())}


def figure_idle(opt):
    settle, window = (4, 3) if opt.smoke else (12, 20)
    return measure_window(opt, "wait frame\n", settle, window, 10)


def figure_playing(opt):
    settle, window = (14, 3) if opt.smoke else (14, 20)
    result = measure_window(opt, PLAY_SCRIPT, settle, window, 180)
    return result


def figure_tracks(opt):
    """For each backend: what the process holds (open files, threads,
    resident memory) 1.5 s after the first track started, and 1.5 s after
    the last of the tracks the remote's Next started after it (each press
    once the track before plays, 600 ms later)."""
    nexts, next_ms, settle = (4, 600, 1.5) if opt.smoke else (100, 600, 1.5)
    results = {}
    for backend, formats in TRACK_BACKENDS:
        data = make_track_device(opt.work, formats, 2 if len(formats) > 1 else 3)
        script = TRACKS_SCRIPT.format(first=4000, nexts=(TRACKS_NEXT % next_ms) * nexts, last=5000)
        run = Run(opt, opt.bin, data, script=script, extra=["--gps", "none"])
        try:
            check(run.wait_for(") Playing ", 120) is not None, "%s: the first track did not start" % backend)
            time.sleep(settle)
            first = procstat.held(run.process.pid)
            started = 1
            while started < nexts + 1 and run.wait_for(") Playing ", 60) is not None:
                started += 1
            time.sleep(settle)
            last = procstat.held(run.process.pid)
            lines = run.collect(timeout=120)
        except RuntimeError:
            run.process.kill()
            raise
        check(run.process.returncode == 0, "vela-host ended with %s:\n%s" % (run.process.returncode, tail(lines)))
        check(started == nexts + 1, "%s: %d of %d tracks started:\n%s" % (backend, started, nexts + 1, tail(lines)))
        timed_out = [text for _, text in lines if text.startswith("[host] wait") and text.endswith("timed out")]
        check(not timed_out, "%s: %s" % (backend, "; ".join(timed_out[:3])))
        check(first is not None and last is not None, "%s: the host's /proc was not read" % backend)
        check(first["files"] > 0 and first["threads"] > 1 and first["rss_kb"] > 0,
              "%s: implausible figures %s" % (backend, first))
        results[backend] = {"formats": ", ".join(f.upper() for f in formats), "tracks": started, "first": first,
                            "last": last, "unplayable": sum(1 for _, l in lines if "cannot be played" in l)}
    return results


# ---- in-process figures ----

def run_vela_bench(opt, pattern, env=None):
    out = os.path.join(opt.work, "vela-bench-%s.json" % pattern.replace("|", "-").replace("/", "_"))
    cmd = [os.path.join(opt.bin, "vela-bench"), "--benchmark_filter=" + pattern, "--benchmark_out=" + out,
           "--benchmark_out_format=json"]
    if not opt.smoke and opt.repeat > 1:
        cmd += ["--benchmark_repetitions=%d" % opt.repeat, "--benchmark_report_aggregates_only=true"]
    full_env = dict(os.environ, TZ="UTC", LC_ALL="C.UTF-8")
    if opt.smoke:
        full_env["VELA_BENCH_SMOKE"] = "1"
    full_env.update(env or {})
    proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=full_env,
                          errors="replace")
    check(proc.returncode == 0, "vela-bench failed (%d):\n%s" % (proc.returncode, proc.stdout[-3000:]))
    with open(out) as f:
        report = json.load(f)
    results = {}
    for b in report["benchmarks"]:
        check(not b.get("error_occurred"), "%s: %s" % (b["name"], b.get("error_message")))
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        name = b.get("run_name", b["name"]).replace("/iterations:1", "")
        results[name] = b
    check(results, "vela-bench ran nothing for " + pattern)
    return results


def ms(b):
    """Real time of one iteration in milliseconds."""
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
    return b["real_time"] * scale


def figure_metadata(opt):
    folder, files, titled = make_corpus(opt.work, 1 if opt.smoke else 10)
    r = run_vela_bench(opt, "Metadata/", {"VELA_BENCH_MEDIA": folder})
    vela, taglib = r["Metadata/Vela"], r["Metadata/TagLib"]
    for b in (vela, taglib):
        check(b["files"] == files, "%s read %d files, not %d" % (b["name"], b["files"], files))
        check(b["durations"] == files, "%s found %d durations of %d files" % (b["name"], b["durations"], files))
    check(vela["titles"] == titled, "the panel found %d titles in %d tagged files" % (vela["titles"], titled))
    return {"files": files, "vela_files_per_s": vela["files"] / (ms(vela) / 1000.0),
            "taglib_files_per_s": taglib["files"] / (ms(taglib) / 1000.0)}


def figure_scan(opt):
    r = run_vela_bench(opt, "LibraryScan/")
    vela, find = r["LibraryScan/Vela"], r["LibraryScan/find"]
    check(vela["tracks"] == vela["files"], "the scan counted %d tracks of %d" % (vela["tracks"], vela["files"]))
    return {"files": int(vela["files"]), "vela_ms": ms(vela), "find_ms": ms(find)}


def figure_contacts(opt):
    r = run_vela_bench(opt, "Contacts/")

    def by_count(prefix):
        return {int(name.split("/")[2]): b for name, b in r.items() if name.startswith(prefix)}

    builds, reads = by_count("Contacts/IndexBuild/"), by_count("Contacts/StoreRead/")
    steps, recomputes = by_count("Contacts/KeypadStep/"), by_count("Contacts/KeypadRecompute/")
    for count, step in steps.items():
        recompute = recomputes[count]
        check(step["found"] == recompute["found"] and step["found"] > 0,
              "at %d the step found %d contacts, the recompute %d" % (count, step["found"], recompute["found"]))
    for count, b in list(builds.items()) + list(reads.items()):
        check(b["contacts"] == count, "%d contacts asked, %d read" % (count, b["contacts"]))
    return {"build_ms": {c: ms(b) for c, b in builds.items()}, "read_ms": {c: ms(b) for c, b in reads.items()},
            "step_ms": {c: ms(b) for c, b in steps.items()},
            "recompute_ms": {c: ms(b) for c, b in recomputes.items()},
            "found": {c: int(b["found"]) for c, b in steps.items()}}


def figure_cache(opt):
    r = run_vela_bench(opt, "CacheFile/")
    load, save = r["CacheFile/Load"], r["CacheFile/Save"]
    check(load["entries"] == save["entries"], "loaded %d of %d entries" % (load["entries"], save["entries"]))
    return {"entries": int(save["entries"]), "load_ms": ms(load), "save_ms": ms(save)}


def make_photo(work, width, height):
    """A camera photo as current phones write one: a JPEG of width x height
    with 4:2:0 chroma at quality 92, of fractal (photo-like) content."""
    path = os.path.join(work, "photo-%dx%d.jpg" % (width, height))
    subprocess.run(["convert", "-size", "%dx%d" % (width, height), "-seed", "7", "plasma:fractal",
                    "-sampling-factor", "2x2", "-quality", "92", path], check=True)
    return path


def figure_photo(opt):
    width, height = (400, 300) if opt.smoke else (4000, 3000)
    path = make_photo(opt.work, width, height)
    r = run_vela_bench(opt, "Photo/", {"VELA_BENCH_PHOTO": path})
    b = r["Photo/ContactPicture"]
    check(b["peak_mb"] > 0, "the peak memory was not measured")
    check(0 < b["decoded_width"] <= width and 0 < b["decoded_height"] <= height,
          "decoded %dx%d of a %dx%d photo" % (b["decoded_width"], b["decoded_height"], width, height))
    return {"megapixels": width * height / 1e6, "photo_bytes": int(b["photo_bytes"]), "ms": ms(b),
            "peak_mb": b["peak_mb"], "decoded": "%dx%d" % (b["decoded_width"], b["decoded_height"])}


# ---- the table ----

def table_rows(results):
    """(figure, unit, ours, reference, ratio, goal, met)."""
    rows = []

    def add(figure, unit, ours, reference, goal, met, ratio=None):
        if ratio is None and reference not in (None, 0) and ours is not None:
            ratio = ours / reference
        rows.append({"figure": figure, "unit": unit, "ours": ours, "reference": reference, "ratio": ratio,
                     "goal": goal, "met": met})

    if "frames" in results:
        for r in results["frames"]:
            add("frame, %s: median" % r["page"], "ms", r["median_ms"], None, "<= 5", r["median_ms"] <= 5)
            add("frame, %s: p95" % r["page"], "ms", r["p95_ms"], None, "", None)
    if "startup" in results:
        s = results["startup"]
        add("start-up: first frame", "ms", s["first_frame_ms"], None, "<= 300", s["first_frame_ms"] <= 300)
        add("start-up: start-up done", "ms", s["startup_done_ms"], None, "", None)
    if "idle" in results:
        s = results["idle"]
        add("idle: frames drawn in %.0f s" % s["seconds"], "frames", s["frames"], None, "0 (a clock minute aside)",
            s["frames"] <= 1)
        add("idle: CPU of the process", "% of a core", s["cpu_percent"], None, "<= 0.1", s["cpu_percent"] <= 0.1)
        add("idle: most wake-ups of one thread", "per s", s["max_wakeups_per_s"], None, "<= 5",
            s["max_wakeups_per_s"] <= 5)
    if "playing" in results:
        s = results["playing"]
        # The page's own motion: the time once a second and the display's
        # half-second cross-fade every 5 s (docs/PERFORMANCE.md).
        add("playing: frames", "per s", s["frames_per_s"], None, "<= 4.5", s["frames_per_s"] <= 4.5)
        add("playing: CPU of the process", "% of a core", s["cpu_percent"], None, "<= 5", s["cpu_percent"] <= 5)
    if "tracks" in results:
        for backend, s in results["tracks"].items():
            first, last = s["first"], s["last"]
            name = "%d tracks by Next, %s (%s)" % (s["tracks"] - 1, backend, s["formats"])
            add(name + ": open files", "files", last["files"], first["files"], "= after the first",
                last["files"] == first["files"])
            add(name + ": threads", "threads", last["threads"], first["threads"], "= after the first",
                last["threads"] == first["threads"])
            first_mb, last_mb = first["rss_kb"] / 1024.0, last["rss_kb"] / 1024.0
            add(name + ": resident memory", "MB", last_mb, first_mb, "<= after the first + 3",
                last_mb - first_mb <= 3)
    if "metadata" in results:
        s = results["metadata"]
        ratio = s["vela_files_per_s"] / s["taglib_files_per_s"]
        add("metadata of %d files (TagLib)" % s["files"], "files/s", s["vela_files_per_s"], s["taglib_files_per_s"],
            ">= 3x TagLib", ratio >= 3, ratio)
    if "scan" in results:
        s = results["scan"]
        ratio = s["vela_ms"] / s["find_ms"]
        add("library scan of %d files (find)" % s["files"], "ms", s["vela_ms"], s["find_ms"], "<= 1.5x find",
            ratio <= 1.5, ratio)
    if "contacts" in results:
        s = results["contacts"]
        for count, value in sorted(s["build_ms"].items()):
            goal, met = ("<= 30", value <= 30) if count == 20000 else ("linear", None)
            add("contacts index of %d" % count, "ms", value, None, goal, met)
        builds = s["build_ms"]
        if 2000 in builds and 20000 in builds:
            growth = builds[20000] / builds[2000]
            add("contacts index growth 2k -> 20k", "x", growth, 10.0, "~10 (linear)", growth <= 15)
        for count, value in sorted(s["read_ms"].items()):
            add("contacts store read of %d" % count, "ms", value, None, "", None)
        for count, step in sorted(s["step_ms"].items()):
            recompute = s["recompute_ms"][count]
            ratio = recompute / step if step > 0 else None
            add("keypad step at %d (recompute)" % count, "ms", step, recompute,
                "<= 2 and >= 10x faster", step <= 2 and ratio is not None and ratio >= 10,
                step / recompute if recompute else None)
    if "cache" in results:
        s = results["cache"]
        add("playlist cache of %d: load" % s["entries"], "ms", s["load_ms"], None, "<= 20", s["load_ms"] <= 20)
        add("playlist cache of %d: save" % s["entries"], "ms", s["save_ms"], None, "", None)
    if "photo" in results:
        s = results["photo"]
        name = "contact picture of a %.0f MP JPEG" % s["megapixels"]
        add(name + ": time", "ms", s["ms"], None, "<= 30", s["ms"] <= 30)
        add(name + ": peak memory", "MB", s["peak_mb"], None, "<= 16", s["peak_mb"] <= 16)
    return rows


def fmt(v):
    if v is None:
        return "-"
    if isinstance(v, bool):
        return "yes" if v else "NO"
    if isinstance(v, int):
        return str(v)
    if abs(v) >= 100:
        return "%.0f" % v
    if abs(v) >= 10:
        return "%.1f" % v
    if abs(v) >= 1:
        return "%.2f" % v
    return "%.3f" % v


def print_table(rows, out=sys.stdout):
    header = ["figure", "unit", "ours", "reference", "ratio", "goal", "met"]
    cells = [[r["figure"], r["unit"], fmt(r["ours"]), fmt(r["reference"]), fmt(r["ratio"]), r["goal"],
              "" if r["met"] is None else fmt(r["met"])] for r in rows]
    widths = [max(len(h), *(len(c[i]) for c in cells)) if cells else len(h) for i, h in enumerate(header)]
    print("| " + " | ".join(h.ljust(w) for h, w in zip(header, widths)) + " |", file=out)
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|", file=out)
    for c in cells:
        print("| " + " | ".join(v.ljust(w) for v, w in zip(c, widths)) + " |", file=out)


def machine():
    def first(cmd):
        try:
            return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout.strip()
        except OSError:
            return ""
    cpu = ""
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    mesa = first(["dpkg-query", "-W", "-f=${Version}", "libgl1-mesa-dri"])
    return {"cores": os.cpu_count(), "cpu": cpu, "mesa": mesa, "kernel": platform.release(),
            "load_before": os.getloadavg()}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", required=True, help="the build's bin folder (vela-host, vela-bench)")
    parser.add_argument("--out", required=True, help="where the work files and bench.json go")
    parser.add_argument("--only", default=",".join(FIGURES), help="figures to run: " + ",".join(FIGURES))
    parser.add_argument("--repeat", type=int, default=3, help="repetitions of each in-process figure")
    parser.add_argument("--smoke", action="store_true", help="smallest workloads, checks only")
    opt = parser.parse_args()
    opt.bin = os.path.abspath(opt.bin)
    os.makedirs(opt.out, exist_ok=True)
    opt.work = tempfile.mkdtemp(prefix="work-", dir=os.path.abspath(opt.out))
    wanted = [f for f in opt.only.split(",") if f]
    for f in wanted:
        if f not in FIGURES:
            parser.error("unknown figure " + f)
    info = machine()
    results = {}
    failed = []
    try:
        for figure in wanted:
            print("== %s" % figure, flush=True)
            try:
                results[figure] = globals()["figure_" + figure](opt)
            except (RuntimeError, subprocess.CalledProcessError, OSError, KeyError, ValueError) as e:
                failed.append(figure)
                print("%s FAILED: %s" % (figure, e), flush=True)
    finally:
        shutil.rmtree(opt.work, ignore_errors=True)
    info["load_after"] = os.getloadavg()
    rows = table_rows(results)
    print_table(rows)
    if not opt.smoke:
        with open(os.path.join(opt.out, "bench.json"), "w") as f:
            json.dump({"machine": info, "results": results, "table": rows}, f, indent=1)
        print("written: %s" % os.path.join(opt.out, "bench.json"))
    print("%d passed, %d failed" % (len(wanted) - len(failed), len(failed)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
