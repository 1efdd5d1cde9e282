#!/usr/bin/python3
"""The web remote page in a real browser (Debian's Chromium, headless, through Selenium)
against the real player under Xvfb: the page lists the folder's pictures with the current one
marked, a click on next changes the player's picture, a drag on the round area turns the
globe, a tilt slider moves the tilt, and the page speaks Japanese to a Japanese browser. Runs
with Debian's own Python, which has python3-selenium.

Usage: remote_page_test.py BUILD_DIR
"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_harness import run, wait_until  # noqa: E402

from selenium import webdriver  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

BUILD = os.path.abspath(sys.argv[1])
SCREENSHOTS = os.path.join(BUILD, "gui-screenshots")


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def browser(work, width, height, language):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    # The network here is closed: no background connections, no sandbox as root.
    for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-dev-shm-usage", f"--window-size={width},{height}", f"--lang={language}",
                 "--user-data-dir=" + tempfile.mkdtemp(dir=work, prefix="chromium-")):
        options.add_argument(flag)
    options.add_experimental_option("prefs", {"intl.accept_languages": language})
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def page_drives_the_player(player, work):
    driver = browser(work, 390, 844, "en-US")  # a phone's screen
    try:
        driver.get(f"http://127.0.0.1:{player.http_port}/?token={player.token}")
        wait_until(20, lambda: len(driver.find_elements(By.CSS_SELECTOR, "#entries li")) == 2, "the list")
        names = [item.text for item in driver.find_elements(By.CSS_SELECTOR, "#entries li")]
        check(names == ["1-earth.jpg", "2-night.jpg"], names)
        check("token" not in driver.current_url, f"the token stays in the address: {driver.current_url}")
        check(driver.find_element(By.CSS_SELECTOR, "h1").text == "RolvexPlayer remote", "English title")
        # Thumbnails and the preview arrive as pictures.
        wait_until(20, lambda: driver.execute_script(
            "return [...document.querySelectorAll('#entries img')].every(i => i.naturalWidth === 240)"), "thumbnails")
        wait_until(20, lambda: driver.execute_script(
            "return document.getElementById('preview').naturalWidth") == 1024, "the live preview")
        # Every control that sends a command names it.
        for button in driver.find_elements(By.CSS_SELECTOR, "button"):
            check(button.get_attribute("data-command"), f"button {button.text} has no data-command")

        # A click on an entry selects it, as a click on the panel's list does.
        driver.find_elements(By.CSS_SELECTOR, "#entries li")[0].click()
        wait_until(10, lambda: player.status()["selected"] == 0, "the click on the first entry")
        check(player.command("project")[0] == 200, "project")
        wait_until(10, lambda: player.status()["current"] == 0, "the first picture")
        wait_until(10, lambda: "current" in driver.find_elements(By.CSS_SELECTOR, "#entries li")[0]
                   .get_attribute("class"), "the first entry marked")
        driver.find_element(By.CSS_SELECTOR, "button[data-command=next]").click()
        wait_until(10, lambda: player.status()["current"] == 1, "next on the page moving the player on")
        wait_until(10, lambda: "current" in driver.find_elements(By.CSS_SELECTOR, "#entries li")[1]
                   .get_attribute("class"), "the second entry marked")

        before = player.status()["angles"]
        dial = driver.find_element(By.CSS_SELECTOR, "#dial[data-command=angles]")
        driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", dial)
        ActionChains(driver).move_to_element(dial).click_and_hold().move_by_offset(-20, 10) \
            .move_by_offset(-20, 10).move_by_offset(-20, 10).release().perform()
        # Dragging left turns the globe about Y one way, dragging down about X.
        after = wait_until(10, lambda: (lambda a: a if a != before else None)(player.status()["angles"]),
                           "the drag turning the globe")
        grew = lambda new, old: 0 < (new - old) % 360 < 180  # noqa: E731
        check(grew(after[1], before[1]) and grew(after[0], before[0]), f"angles {before} -> {after}")

        slider = driver.find_element(By.CSS_SELECTOR, "input[data-command=rotation][data-axis='2']")
        driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", slider)
        ActionChains(driver).click_and_hold(slider).move_by_offset(40, 0).release().perform()
        wait_until(10, lambda: player.status()["rotation"][2] > 0, "the Z tilt slider")

        driver.execute_script("window.scrollTo(0, 0)")
        driver.save_screenshot(os.path.join(SCREENSHOTS, "remote-page-phone.png"))
    finally:
        driver.quit()
    print("remote_page_test: the page lists the pictures, next moves the player on, the drag turns the "
          "globe and the slider tilts it (phone-sized screen)")


def page_speaks_japanese(player, work):
    driver = browser(work, 1100, 900, "ja")
    try:
        driver.get(f"http://127.0.0.1:{player.http_port}/?token={player.token}")
        wait_until(20, lambda: driver.find_element(By.CSS_SELECTOR, "h1").text == "RolvexPlayer リモート",
                   "the Japanese title")
        check(driver.find_element(By.CSS_SELECTOR, "button[data-command=project]").text == "投影", "投影")
        wait_until(20, lambda: len(driver.find_elements(By.CSS_SELECTOR, "#entries li")) == 2, "the list")
        driver.save_screenshot(os.path.join(SCREENSHOTS, "remote-page-ja.png"))
    finally:
        driver.quit()
    # Without the token the page gets nothing and says so.
    driver = browser(work, 800, 600, "en-US")
    try:
        driver.get(f"http://127.0.0.1:{player.http_port}/")
        check("401" in driver.page_source, "the page without a token")
    finally:
        driver.quit()
    print("remote_page_test: Japanese for a Japanese browser; nothing without the token")


def steps(session):
    os.makedirs(SCREENSHOTS, exist_ok=True)
    folder = os.path.join(session.work, "show")
    os.makedirs(folder)
    shutil.copy("/usr/share/xplanet/images/earth.jpg", os.path.join(folder, "1-earth.jpg"))
    shutil.copy("/usr/share/xplanet/images/night.jpg", os.path.join(folder, "2-night.jpg"))
    player = session.player(BUILD, name="rolvex-page-player")
    status, reply = player.command(f"open-folder \"{folder}\"")
    check(status == 200 and reply == "OK 2", reply)
    page_drives_the_player(player, session.work)
    page_speaks_japanese(player, session.work)


if __name__ == "__main__":
    sys.exit(run("remote-page", steps))
