#!/usr/bin/env python3
"""The folders' include arrows follow the layers.

Each code folder may include its own headers and those of the folders below it, never those
above; toolkit, OpenGL and X11 headers stay in the shells (ui/, platform/, the player's main
file and files named *_gl.* or *_fltk.*), and the core names no toolkit class (Fl_...), not
even declared ahead. A new folder must be added to the table here.
"""
import os
import re
import sys

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# folder -> folders its files may include (besides its own)
ALLOWED = {
    "core": set(),
    "platform": set(),
    "imageio": {"platform"},
    "playback": {"core", "imageio", "platform"},
    "render": {"core", "playback", "platform"},
    "input": {"core", "render", "playback", "platform"},
    "settings": {"core", "playback", "platform"},
    "command": {"core", "render", "playback", "imageio", "input", "settings", "platform"},
    "remote": {"core", "render", "playback", "imageio", "input", "settings", "command", "platform"},
    "ui": {"core", "render", "playback", "imageio", "input", "settings", "command", "remote", "platform"},
    "app": {"core", "render", "playback", "imageio", "input", "settings", "command", "remote", "ui",
            "platform"},
}
# Files of the player executable only: the start-up file and the running player's instances.
PLAYER_ONLY = {"app/main.cpp", "app/player_instance.cpp", "app/player_instance.h"}
SHELL_FOLDERS = {"ui", "platform"}
TOOLKIT_HEADER = re.compile(r'#\s*include\s*<(FL|GL|X11)/')
TOOLKIT_CLASS = re.compile(r'\bFl_[A-Za-z_]+')
PROJECT_HEADER = re.compile(r'#\s*include\s*"([a-z_]+)/[^"]+"')


def is_shell(relative):
    folder = relative.split("/")[0]
    name = os.path.basename(relative)
    stem = os.path.splitext(name)[0]
    return (folder in SHELL_FOLDERS or relative in PLAYER_ONLY or stem.endswith("_gl")
            or stem.endswith("_fltk"))


def main():
    failures = []
    for folder in sorted(os.listdir(SOURCE)):
        if not os.path.isdir(os.path.join(SOURCE, folder)) or folder.startswith("."):
            continue
        for root, _, files in os.walk(os.path.join(SOURCE, folder)):
            for name in files:
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(root, name)
                relative = os.path.relpath(path, SOURCE)
                if relative.startswith("build"):
                    continue
                if folder not in ALLOWED:
                    if folder not in {"tests", "tools", "bench", "fuzz"}:
                        failures.append(f"{relative}: folder '{folder}' is not in the layer table")
                    # Tools and tests build on the libraries, never on the player's own files.
                    with open(path, encoding="utf-8") as text:
                        for number, line in enumerate(text, 1):
                            for target in PLAYER_ONLY:
                                if f'"{target}"' in line:
                                    failures.append(f"{relative}:{number}: includes {target}")
                    continue
                with open(path, encoding="utf-8") as text:
                    for number, line in enumerate(text, 1):
                        if TOOLKIT_HEADER.search(line) and not is_shell(relative):
                            failures.append(f"{relative}:{number}: toolkit header outside a shell: {line.strip()}")
                        if folder == "core" and TOOLKIT_CLASS.search(line):
                            failures.append(f"{relative}:{number}: toolkit class named in core/: {line.strip()}")
                        match = PROJECT_HEADER.search(line)
                        if not match:
                            continue
                        target = match.group(1)
                        if target == folder or target in ALLOWED[folder]:
                            continue
                        if relative in PLAYER_ONLY:
                            continue
                        failures.append(f"{relative}:{number}: {folder}/ may not include {target}/: {line.strip()}")
    for failure in failures:
        print(failure)
    print(f"layering: {len(failures)} wrong include(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
