#!/usr/bin/env python3
"""Frames per second of the real player under Xvfb in the projector view, with no remote
client, then with clients polling the status and the snapshot as the web page does (status
every 0.5 s, snapshot every 0.3 s), then with two clients polling both five times a second.
Each figure is the player's own count over the last second, read every 2 s for 10 s (median).

Usage: remote.py BUILD_DIR
"""
import os
import statistics
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "remote"))
from remote_harness import Display, Player, work_folder  # noqa: E402


def median_rate(player, seconds=10):
    samples = []
    for _ in range(int(seconds / 2)):
        time.sleep(2)
        samples.append(player.status()["framesPerSecond"])
    return statistics.median(samples), min(samples), max(samples)


def with_pollers(player, pollers, status_period, snapshot_period):
    stop = threading.Event()

    def poll(path, period):
        while not stop.is_set():
            player.http("GET", path)
            time.sleep(period)

    threads = []
    for _ in range(pollers):
        threads.append(threading.Thread(target=poll, args=("/api/status", status_period)))
        threads.append(threading.Thread(target=poll, args=("/api/snapshot.png", snapshot_period)))
    for thread in threads:
        thread.start()
    try:
        return median_rate(player)
    finally:
        stop.set()
        for thread in threads:
            thread.join()


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    work = work_folder("remote-bench")
    display = Display(work)
    player = Player(build, work, display, name="rolvex-remote-bench")
    try:
        player.command("open-file /usr/share/xplanet/images/earth.jpg")
        player.command("rates 0 20 0")
        player.command("project")
        time.sleep(2)
        for label, figures in (
                ("no client", median_rate(player)),
                ("one page (status 2/s, snapshot 3/s)", with_pollers(player, 1, 0.5, 0.3)),
                ("two clients (status and snapshot 5/s each)", with_pollers(player, 2, 0.2, 0.2))):
            median, low, high = figures
            print(f"remote: frames per second, {label}: median {median:.1f} (min {low:.1f}, max {high:.1f})")
    finally:
        player.close()
        display.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
