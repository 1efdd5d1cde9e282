#!/usr/bin/env python3
"""The remote control on the real player under Xvfb: the HTTP API and the line protocol run
the operator's actions, the projector picture after "angles" is rolvex-render's, and the
security cases hold (no or a wrong token, long lines, a ninth connection, a non-loopback
address without a token). --unattended with a folder in the settings reaches the projector
view with no input.

Usage: remote_player_test.py BUILD_DIR
"""
import json
import os
import shutil
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_harness import LineClient, run, wait_until  # noqa: E402

BUILD = os.path.abspath(sys.argv[1])
EARTH = "/usr/share/xplanet/images/earth.jpg"
NIGHT = "/usr/share/xplanet/images/night.jpg"


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def differing_pixels(first, second, work):
    result = subprocess.run(["compare", "-metric", "AE", "-fuzz", "3%", first, second, os.path.join(work, "diff.png")],
                            capture_output=True, text=True)
    return int(float(result.stderr.split()[0]))


def refused_without_token(work):
    """Listening beyond loopback without a token: a message and status 2 before any window."""
    environment = dict(os.environ)
    environment.pop("DISPLAY", None)  # no display at all: it must end before opening one
    program = os.path.join(work, "rolvex-refused-player")
    shutil.copy(os.path.join(BUILD, "rolvex-player"), program)
    for args in (["--remote", "0.0.0.0:18080"], ["--remote-lines", "192.168.0.1:7000"],
                 ["--remote", "nonsense"], ["--remote-token-file", "/no/such/token", "--remote", "8080"]):
        result = subprocess.run([program, *args], env=environment, capture_output=True, text=True, timeout=20)
        check(result.returncode == 2, f"{args}: status {result.returncode}, stderr {result.stderr!r}")
        check("RolvexPlayer:" in result.stderr and len(result.stderr.strip()) > 20, f"{args}: {result.stderr!r}")
    print("remote_player_test: non-loopback without token, bad address and missing token file end with status 2")


def http_and_commands(player, work):
    # Authentication: nothing without the token, loopback included.
    for token in ("", "wrong", player.token + "x"):
        status, headers, body = player.http("GET", "/api/status", token=token)
        check(status == 401 and body.decode().startswith("ERR 401"), f"token {token!r}: {status} {body!r}")
    status, _, _ = player.http("POST", "/api/command", "next", token="")
    check(status == 401, "a command without token")
    status, _, page = player.http("GET", "/?token=" + player.token, token="")
    check(status == 200 and b'data-command="next"' in page, "the page with ?token=")
    status, _, _ = player.http("GET", "/", token="")
    check(status == 401, "the page without the token")
    # Request size: a body far over the limit is refused, and the player goes on.
    status, _, body = player.http("POST", "/api/command", "x" * 100000)
    check(status == 413, f"a 100 kB body: {status} {body!r}")

    # Commands against the status they produce.
    table = [
        ("angles 10 20 30", 200, "angles", [10, 20, 30]),
        ("rotation 5 6 -7", 200, "rotation", [5, 6, -7]),
        ("rotation 500 0 0", 400, "rotation", [5, 6, -7]),
        ("rates 0 0 0", 200, "rates", [0, 0, 0]),
        ("calibration-x 3 1.1", 200, "calibrationX", [3, 1.1]),
        ("calibration-y -2 0.9", 200, "calibrationY", [-2, 0.9]),
        ("calibration-x inf 1", 400, "calibrationX", [3, 1.1]),
        ("projector-calibration 4 -5", 200, "projectorCalibration", [4, -5]),
        ("seconds-per-image 3", 200, "secondsPerImage", 3),
        ("return-time 1.5", 200, "returnTime", 1.5),
        ("project", 200, "view", "projector"),
        ("panel", 200, "view", "panel"),
        ("open-file " + EARTH, 200, "file", EARTH),
        ("rest", 200, "angles", [5, 6, 353]),
        ("open-folder /usr/share/xplanet/images", 200, "mode", "FOLDER"),
        ("select 4", 200, "selected", 4),
        ("select 99", 404, "selected", 4),
        ("bogus", 400, "mode", "FOLDER"),
    ]
    for line, expected_status, field, expected in table:
        status, reply = player.command(line)
        check(status == expected_status, f"{line}: {status} {reply}")
        check(reply.startswith("OK" if status == 200 else f"ERR {status}"), f"{line}: {reply}")
        value = player.status()[field]
        check(value == expected, f"{line}: {field} is {value}, expected {expected}")
    status = player.status()
    check(status["entries"][4] == "night.jpg" and status["loaded"] == len(status["entries"]), status)
    check(player.command("project")[0] == 200 and player.status()["current"] == 4, "project plays the selection")
    status, reply = player.command("next")
    check(status == 200 and reply == "OK 5", reply)
    status, _, thumbnail = player.http("GET", "/api/thumbnail/0.png")
    check(status == 200 and thumbnail[1:4] == b"PNG", "thumbnail 0")
    check(player.http("GET", "/api/thumbnail/500.png")[0] == 404, "thumbnail past the list")
    # Back to the start-up picture at rest for the picture comparison below.
    player.command("open-file " + EARTH)
    player.command("rotation 0 0 0")
    player.command("calibration-x 0 1")
    player.command("calibration-y 0 1")
    player.command("projector-calibration 0 0")
    print("remote_player_test: token checks, size limit and the command table hold")


def snapshot_matches_render(player, work):
    check(player.command("angles 30 -40 10")[0] == 200, "angles")
    time.sleep(0.5)
    status, headers, png = player.http("GET", "/api/snapshot.png")
    check(status == 200 and headers.get("Content-Type") == "image/png", (status, headers))
    snapshot = os.path.join(work, "snapshot.png")
    with open(snapshot, "wb") as file:
        file.write(png)
    reference = os.path.join(work, "reference.png")
    subprocess.run([os.path.join(BUILD, "rolvex-render"), "--angles", "30", "-40", "10", EARTH, reference],
                   check=True, capture_output=True)
    differing = differing_pixels(snapshot, reference, work)
    # Both are Mesa's software rasteriser; a few hundred pixels for another context's rounding.
    check(differing < 1500, f"{differing} pixels differ from rolvex-render --angles 30 -40 10")
    shutil.copy(snapshot, os.path.join(BUILD, "gui-screenshots", "remote-snapshot-angles.png"))
    print(f"remote_player_test: the snapshot after 'angles 30 -40 10' matches rolvex-render up to {differing} pixels")


def event_stream(player):
    """GET /api/events: one "data:" line per change, as server-sent events."""
    import socket
    connection = socket.create_connection(("127.0.0.1", player.http_port), timeout=10)
    connection.sendall(f"GET /api/events HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer {player.token}\r\n\r\n"
                       .encode())
    received = b""
    while b"\r\n\r\n" not in received:
        received += connection.recv(4096)
    check(b"200" in received.split(b"\r\n")[0] and b"text/event-stream" in received, received[:200])
    player.command("panel")
    player.command("project")
    deadline = time.monotonic() + 10
    while b"data: view projector" not in received and time.monotonic() < deadline:
        received += connection.recv(4096)
    connection.close()
    check(b"data: view panel" in received and b"data: view projector" in received, received[-300:])
    print("remote_player_test: the event stream tells the view changes")


def line_protocol(player):
    client = LineClient(player.line_port)
    check(client.ask("status") == "ERR 401 not authenticated" and client.line() is None, "no auth line")
    client = LineClient(player.line_port)
    check(client.ask("auth nope") == "ERR 401 not authenticated" and client.line() is None, "a wrong token")
    client = LineClient(player.line_port)
    check(client.ask("auth " + player.token) == "OK", "auth")
    check(client.ask("watch") == "OK", "watch")
    check(client.ask("panel") == "OK", "panel")
    check(client.ask("project") == "OK", "project")
    events = [client.event() for _ in range(2)]
    check("EVENT view panel" in events and "EVENT view projector" in events, events)
    client.send("select \"" + "a" * 2000 + "\"\r\n")
    check(client.reply() == "ERR 413 line too long" and client.line() is None, "a long line closes the connection")

    # A show controller's one-liner.
    result = subprocess.run(f"printf 'auth {player.token}\\nangles 1 2 3\\n' | nc -q 3 127.0.0.1 {player.line_port}",
                            shell=True, capture_output=True, text=True, timeout=20)
    check(result.stdout.split("\n")[:2] == ["OK", "OK"], f"nc: {result.stdout!r} {result.stderr!r}")
    check(player.status()["angles"] == [1, 2, 3], "angles from nc")

    # Eight connections at once; the ninth is told and closed.
    time.sleep(0.5)
    clients = [LineClient(player.line_port) for _ in range(8)]
    for number, connection in enumerate(clients):
        check(connection.ask("auth " + player.token) == "OK", f"connection {number + 1}")
    ninth = LineClient(player.line_port)
    check(ninth.line() == "ERR 503 too many connections" and ninth.line() is None, "the ninth connection")
    for connection in clients:
        connection.close()
    print("remote_player_test: line protocol: auth, watch, 413, nc one-liner, eight connections and no ninth")


def frame_rate_while_polled(player):
    player.command("project")
    time.sleep(2.5)
    idle = player.status()["framesPerSecond"]
    stop = threading.Event()
    polls = [0]

    def poll():
        while not stop.is_set():
            player.http("GET", "/api/status")
            player.http("GET", "/api/snapshot.png")
            polls[0] += 1
            time.sleep(0.2)

    pollers = [threading.Thread(target=poll) for _ in range(2)]
    for thread in pollers:
        thread.start()
    time.sleep(3)
    polled = player.status()["framesPerSecond"]
    stop.set()
    for thread in pollers:
        thread.join()
    check(polls[0] > 10, f"only {polls[0]} polls")
    print(f"remote_player_test: frames per second {idle} idle, {polled} with two clients polling status and "
          f"snapshot five times a second each")


def unattended_start(session):
    work = session.work
    folder = os.path.join(work, "show")
    os.makedirs(folder)
    for name in ("1-earth.jpg", "2-night.jpg"):
        shutil.copy(EARTH if "earth" in name else NIGHT, os.path.join(folder, name))
    directory = os.path.join(work, "kiosk")
    os.makedirs(directory)
    with open(os.path.join(directory, "RolvexPlayer.ini"), "w") as file:
        file.write("# RolvexPlayer init file - Veldamore\n\nMode FOLDER\nImageFile \"\"\n"
                   f"ImageFolder \"{folder}/\" 2\nRotation 0 0 0\nRotTimeOut 0\nCalibrationX 0 1\n"
                   "CalibrationY 0 1\nProjectorCalibration 0 0\n")
    player = session.player(BUILD, args=("--unattended",), name="rolvex-unattended", directory=directory)
    status = wait_until(30, lambda: (lambda s: s if s["view"] == "projector" and s["loaded"] == 2 else None)(
        player.status()), "the unattended show")
    check(status["mode"] == "FOLDER" and status["entries"] == ["1-earth.jpg", "2-night.jpg"], status)
    # The show plays: two seconds a picture.
    wait_until(10, lambda: player.status()["current"] == 1, "the second picture")
    print("remote_player_test: --unattended answered the folder questions and started the show by itself")


def steps(session):
    os.makedirs(os.path.join(BUILD, "gui-screenshots"), exist_ok=True)
    refused_without_token(session.work)
    player = session.player(BUILD)
    http_and_commands(player, session.work)
    snapshot_matches_render(player, session.work)
    event_stream(player)
    line_protocol(player)
    frame_rate_while_polled(player)
    player.close()
    unattended_start(session)


if __name__ == "__main__":
    sys.exit(run("remote-player", steps))
