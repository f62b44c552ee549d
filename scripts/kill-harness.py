#!/usr/bin/env python3
"""Kills the game at random moments of autoplayed runs and counts what was lost for good.

Each worker plays in a documents folder of its own: a headless run on a random track
whose autoplayer misses after a random time (most runs pass the 30 s that unlock the next
track), killed with SIGKILL at a random moment, then a short clean start on the same
folder (as the player's next start). After each such start the worker checks:

  - the data file and gameService.json still decode, and no best went down;
  - every best in the data file has reached the game service's leaderboard
    (a lost best: the board's highest score is below it);
  - every unlock achievement the bests have earned ("<NEXT> UNLOCKED" once a track's best
    is at least 30.00 s, "ILLUMINATED" once luminance's is at least 60.00 s) is granted;
  - no temporary file of a killed save outlives two more starts (a start removes those of
    ended processes that are older than their file; one newer than its file waits for
    the file's next save).

A folder starts afresh every --runs-per-folder kills, so that unlocks keep coming due.
Counts are of distinct losses (a folder, a track and its best; a folder and an
achievement) still missing after the next start, so a loss counted is one for good.

    python3 scripts/kill-harness.py --kovira build/kovira --kills 1000
    python3 scripts/kill-harness.py --kovira /path/to/older/kovira --kills 1000

It is a measurement, not a test: it prints its figures and exits 0.
"""

import argparse
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

TRACKS = ["density", "flux", "intensity", "spectrum", "radiance", "luminance"]
UNLOCK, ILLUMINATED = 3000, 6000


def read_json(path):
    try:
        with open(path, "rb") as f:
            return json.loads(f.read().decode("utf-8")), None
    except FileNotFoundError:
        return None, None
    except Exception as e:  # a corrupt file is a finding, not a crash of the harness
        return None, str(e)


def service_ids(resources):
    with open(os.path.join(resources, "model", "leaderboards.json")) as f:
        local = json.load(f)["local"]
    return local["leaderboards"], local["achievements"]


class Totals:
    def __init__(self):
        self.lock = threading.Lock()
        self.kills = 0
        self.ended_first = 0
        self.lost_bests = set()
        self.lost_achievements = set()
        self.due_achievements = set()
        self.bests_down = 0
        self.corrupt = 0
        self.temps = 0
        self.stale_temps = set()
        self.failed_starts = 0


def check(folder_id, docs, boards, achievements, totals, last_bests, seen_temps):
    data, err = read_json(os.path.join(docs, "nuvaData"))
    service, err2 = read_json(os.path.join(docs, "gameService.json"))
    temps = {n for n in os.listdir(docs) if n.endswith(".tmp")}
    with totals.lock:
        totals.temps += len(temps)
        for name in temps & seen_temps.get("before", set()):
            totals.stale_temps.add((folder_id, name))
        seen_temps["before"] = seen_temps.get("now", set())
        seen_temps["now"] = temps
        if err or err2:
            totals.corrupt += 1
            return
        if data is None:
            return
        scores = data.get("scores") or {}
        high = {}
        granted = set()
        if service:
            for s in service.get("scores", []):
                high[s["board"]] = max(high.get(s["board"], 0), s["value"])
            granted = {a["achievement"] for a in service.get("achievements", []) if a.get("percent", 0) >= 100}
        for i, track in enumerate(TRACKS):
            best = scores.get(track, 0)
            if not isinstance(best, (int, float)):
                continue
            if best < last_bests.get(track, 0):
                totals.bests_down += 1
            last_bests[track] = max(best, last_bests.get(track, 0))
            if best > 0 and high.get(boards[track.upper()], 0) < best:
                totals.lost_bests.add((folder_id, track, best))
            due = []
            if best >= UNLOCK and i + 1 < len(TRACKS):
                due.append(TRACKS[i + 1].upper() + " UNLOCKED")
            if track == "luminance" and best >= ILLUMINATED:
                due.append("ILLUMINATED")
            for name in due:
                totals.due_achievements.add((folder_id, name))
                if achievements[name] not in granted:
                    totals.lost_achievements.add((folder_id, name))
                else:
                    totals.lost_achievements.discard((folder_id, name))
        # A best posted late (the next start) is not lost: only what is still missing counts.
        for key in list(totals.lost_bests):
            if key[0] == folder_id and high.get(boards[key[1].upper()], 0) >= key[2]:
                totals.lost_bests.discard(key)


def worker(n, args, totals, kills_for_me, boards, achievements, root):
    rng = random.Random(args.seed * 1000 + n)
    folder = 0
    docs = None
    last_bests = {}
    for k in range(kills_for_me):
        if k % args.runs_per_folder == 0:
            folder += 1
            docs = os.path.join(root, "w%d-f%d" % (n, folder))
            os.makedirs(docs)
            last_bests = {}
            seen_temps = {}
        folder_id = "w%d-f%d" % (n, folder)
        track = rng.choice(TRACKS)
        miss = rng.randint(args.min_miss, args.max_miss)
        frames = int((miss / 1000 + 6) * 60)
        cmd = [args.kovira, "--headless", "--documents", docs, "--resources", args.resources, "--song", track,
               "--autoplay-miss-at", str(miss), "--frames", str(frames)]
        run = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Most kills land near the end of the run, where the best is saved and posted.
        span = args.wall_per_frame * frames
        at = span * (rng.uniform(0.75, 1.05) if rng.random() < args.late_share else rng.uniform(0, 1.05))
        time.sleep(at)
        if run.poll() is None:
            run.send_signal(signal.SIGKILL)
            with totals.lock:
                totals.kills += 1
        else:
            with totals.lock:
                totals.ended_first += 1
        run.wait()
        again = subprocess.run([args.kovira, "--headless", "--documents", docs, "--resources", args.resources,
                                "--frames", "30"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if again.returncode != 0:
            with totals.lock:
                totals.failed_starts += 1
        check(folder_id, docs, boards, achievements, totals, last_bests, seen_temps)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--kovira", required=True, help="the game binary")
    p.add_argument("--resources", help="its resource folder (default: res/ beside the binary)")
    p.add_argument("--kills", type=int, default=1000, help="processes to start and kill (default 1000)")
    p.add_argument("--workers", type=int, default=6)
    p.add_argument("--runs-per-folder", type=int, default=6)
    p.add_argument("--min-miss", type=int, default=20000, help="ms")
    p.add_argument("--max-miss", type=int, default=40000, help="ms")
    p.add_argument("--late-share", type=float, default=0.7, help="share of kills aimed at a run's last quarter")
    p.add_argument("--wall-per-frame", type=float, default=None, help="seconds a frame takes (measured when absent)")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--show", type=int, default=5, help="temporary files still there to list")
    args = p.parse_args()
    args.kovira = os.path.abspath(args.kovira)
    args.resources = args.resources or os.path.join(os.path.dirname(args.kovira), "res")
    boards, achievements = service_ids(args.resources)

    root = tempfile.mkdtemp(prefix="kovira-kills-")
    try:
        if args.wall_per_frame is None:
            probe = os.path.join(root, "probe")
            os.makedirs(probe)
            start = time.monotonic()
            subprocess.run([args.kovira, "--headless", "--documents", probe, "--resources", args.resources, "--song",
                            "flux", "--autoplay-miss-at", "30000", "--frames", "2160"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            args.wall_per_frame = (time.monotonic() - start) / 2160
        totals = Totals()
        share = [args.kills // args.workers + (1 if i < args.kills % args.workers else 0) for i in range(args.workers)]
        threads = [threading.Thread(target=worker, args=(i, args, totals, share[i], boards, achievements, root))
                   for i in range(args.workers)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        print("binary: %s" % args.kovira)
        print("processes killed: %d (and %d that ended before their kill)" % (totals.kills, totals.ended_first))
        print("lost bests (a best the leaderboard never got): %d" % len(totals.lost_bests))
        print("lost achievements: %d of %d due" % (len(totals.lost_achievements), len(totals.due_achievements)))
        print("bests that went down: %d" % totals.bests_down)
        print("files that did not decode: %d" % totals.corrupt)
        print("temporary files seen after a start: %d; still there two starts later: %d"
              % (totals.temps, len(totals.stale_temps)))
        print("next starts that failed: %d" % totals.failed_starts)
        for folder_id, name in sorted(totals.stale_temps)[:args.show]:
            print("  still there: %s/%s" % (folder_id, name))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
