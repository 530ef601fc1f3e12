"""What a running process costs, read from /proc: CPU time and wake-ups of
each of its threads between two snapshots, and what it holds (open files,
threads, resident memory).

A wake-up is a voluntary context switch: the thread blocked (a sleep, a wait
on a lock, an event or a file descriptor) and was woken again. CPU time is
the scheduler's own count in nanoseconds (/proc/PID/task/TID/schedstat), so
a thread that runs a few microseconds at a time is measured exactly.
"""

import os


class ThreadSample:
    def __init__(self, tid, name, cpu_ns, wakeups):
        self.tid = tid
        self.name = name
        self.cpu_ns = cpu_ns
        self.wakeups = wakeups


def _read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return None


def snapshot(pid):
    """{tid: ThreadSample} of the live threads of pid."""
    threads = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return threads
    for tid in tids:
        base = f"/proc/{pid}/task/{tid}"
        name = _read(base + "/comm")
        sched = _read(base + "/schedstat")
        status = _read(base + "/status")
        if name is None or sched is None or status is None:
            continue
        wakeups = 0
        for line in status.splitlines():
            if line.startswith("voluntary_ctxt_switches:"):
                wakeups = int(line.split()[1])
        threads[int(tid)] = ThreadSample(int(tid), name.strip(), int(sched.split()[0]), wakeups)
    return threads


def difference(before, after, seconds):
    """Per thread name (threads of one name summed, and the busiest one of
    them): CPU in percent of one core and wake-ups per second between two
    snapshots; threads that started in between count from zero."""
    rows = {}
    for tid, a in after.items():
        b = before.get(tid)
        cpu = a.cpu_ns - (b.cpu_ns if b else 0)
        wakes = a.wakeups - (b.wakeups if b else 0)
        row = rows.setdefault(a.name, {"threads": 0, "cpu_ns": 0, "wakeups": 0, "max_wakeups": 0})
        row["threads"] += 1
        row["cpu_ns"] += cpu
        row["wakeups"] += wakes
        row["max_wakeups"] = max(row["max_wakeups"], wakes)
    for row in rows.values():
        row["cpu_percent"] = 100.0 * row["cpu_ns"] / (seconds * 1e9)
        row["wakeups_per_s"] = row["wakeups"] / seconds
        row["max_wakeups_per_s"] = row["max_wakeups"] / seconds
    total_cpu = sum(r["cpu_ns"] for r in rows.values())
    return rows, 100.0 * total_cpu / (seconds * 1e9)


def held(pid):
    """What the process holds now: open files (and how many of them are
    sockets), threads, and resident memory in kB; None once it has ended."""
    try:
        fds = os.listdir(f"/proc/{pid}/fd")
        threads = len(os.listdir(f"/proc/{pid}/task"))
    except OSError:
        return None
    sockets = 0
    for fd in fds:
        try:
            sockets += os.readlink(f"/proc/{pid}/fd/{fd}").startswith("socket:")
        except OSError:
            pass
    # Resident memory, and of it the anonymous part (heaps, stacks) and the
    # pages of mapped files (the code of the libraries loaded so far).
    memory = {"VmRSS:": "rss_kb", "RssAnon:": "rss_anon_kb", "RssFile:": "rss_file_kb"}
    result = {"files": len(fds), "sockets": sockets, "threads": threads}
    for line in (_read(f"/proc/{pid}/status") or "").splitlines():
        words = line.split()
        if words and words[0] in memory:
            result[memory[words[0]]] = int(words[1])
    return result
