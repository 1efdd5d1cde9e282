"""Runs the real player under Xvfb with its remote control, for the remote's script tests.

Every test gets its own Xvfb (-displayfd), its own copy of the player (the player refuses to
start while another program of its name runs) and free ports; everything started is ended on
exit.
"""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_until(seconds, check, what):
    deadline = time.monotonic() + seconds
    while True:
        result = check()
        if result:
            return result
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {seconds} s waiting for {what}")
        time.sleep(0.1)


class Display:
    def __init__(self, work, size="1024x768x24"):
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-nolisten", "tcp", "-noreset", "-screen", "0", size],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "xvfb.log"), "w"))
        os.close(write)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                raise AssertionError("Xvfb did not start")
            number += chunk
        os.close(read)
        self.name = ":" + number.decode().strip()

    def close(self):
        self.process.terminate()
        self.process.wait(10)


class Player:
    """One player with its HTTP and line servers on loopback and a token."""

    def __init__(self, build, work, display, args=(), token="show-token", name="rolvex-remote-player",
                 directory=None):
        self.work = work
        self.token = token
        self.http_port = free_port()
        self.line_port = free_port()
        self.directory = directory or work
        program = os.path.join(work, name)
        shutil.copy(os.path.join(build, "rolvex-player"), program)
        token_file = os.path.join(work, "token")
        with open(token_file, "w") as file:
            file.write(token + "\n")
        self.log_path = os.path.join(work, name + ".log")
        environment = dict(os.environ, DISPLAY=display.name)
        self.process = subprocess.Popen(
            [program, "--remote", f"127.0.0.1:{self.http_port}", "--remote-lines", f"127.0.0.1:{self.line_port}",
             "--remote-token-file", token_file, *args],
            cwd=self.directory, env=environment, stdout=open(self.log_path, "w"), stderr=subprocess.STDOUT)
        wait_until(30, self._answers, "the player's HTTP server")

    def _answers(self):
        if self.process.poll() is not None:
            raise AssertionError(f"the player ended with status {self.process.returncode}: {self.log()}")
        try:
            return self.http("GET", "/api/status")[0] == 200
        except OSError:
            return False

    def log(self):
        with open(self.log_path, errors="replace") as file:
            return file.read()[-3000:]

    def http(self, method, path, body=None, token=None, timeout=20):
        """(status, headers, body bytes) of one request; token None means the player's own."""
        request = urllib.request.Request(f"http://127.0.0.1:{self.http_port}{path}", method=method,
                                         data=body.encode() if isinstance(body, str) else body)
        given = self.token if token is None else token
        if given:
            request.add_header("Authorization", "Bearer " + given)
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                return response.status, dict(response.headers), response.read()
        except urllib.error.HTTPError as error:
            return error.code, dict(error.headers), error.read()

    def command(self, line):
        status, _, body = self.http("POST", "/api/command", line)
        return status, body.decode().strip()

    def status(self):
        status, _, body = self.http("GET", "/api/status")
        assert status == 200, (status, body)
        return json.loads(body)

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class LineClient:
    def __init__(self, port):
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.buffer = b""
        self.events = []

    def send(self, text):
        self.socket.sendall(text.encode() if isinstance(text, str) else text)

    def line(self):
        while b"\n" not in self.buffer:
            chunk = self.socket.recv(4096)
            if not chunk:
                return None  # closed
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode()

    def reply(self):
        """The next reply line; event lines that come before it are kept in `events`."""
        while True:
            line = self.line()
            if line is None or not line.startswith("EVENT "):
                return line
            self.events.append(line)

    def ask(self, line):
        self.send(line + "\n")
        return self.reply()

    def event(self):
        """The next event line, from those kept or from the connection."""
        return self.events.pop(0) if self.events else self.line()

    def close(self):
        self.socket.close()


def work_folder(name):
    return tempfile.mkdtemp(prefix=f"rolvex-{name}.")


class Session:
    """A test's work folder, its Xvfb and the players it starts; `run` ends them all."""

    def __init__(self, name):
        self.work = work_folder(name)
        self.display = Display(self.work)
        self.players = []

    def player(self, build, **options):
        player = Player(build, self.work, self.display, **options)
        self.players.append(player)
        return player


def run(name, steps):
    """Runs steps(session); 0 when it passes, 1 with the players' logs when a check fails."""
    session = Session(name)
    try:
        steps(session)
        return 0
    except AssertionError as error:
        for player in session.players:
            if player.process.poll() is None or player.process.returncode != 0:
                print(player.log(), file=sys.stderr)
        print(f"FAIL: {error}", file=sys.stderr)
        return 1
    finally:
        for player in session.players:
            player.close()
        session.display.close()
        shutil.rmtree(session.work, ignore_errors=True)
