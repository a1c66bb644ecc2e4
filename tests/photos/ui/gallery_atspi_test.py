#!/usr/bin/python3
"""End to end: the real `ostrel` program read and driven through the accessibility bus, the way a
screen reader or assistive technology does.

It starts the window with a card folder as its source (fresh settings and data folders), finds
the filmstrip in the accessibility tree, reads the tiles' names (the file names, newest first),
selects tiles with the keyboard and checks the counts the window shows and the tiles' checked
states.

Run: /usr/bin/python3 gallery_atspi_test.py OSTREL OSTREL_CLI (Debian's python, which has pyatspi). It re-runs itself on an Xvfb display of its own inside dbus-run-session, so
it has a display and a D-Bus session of its own: its keys reach no other window and it never
touches the desktop's buses.
Prints "N passed, N failed" and exits non-zero on failure.
"""
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from atspi_support import check, find, find_all, finish, program_env, reexec_in_private_session, wait_for, wait_for_app  # noqa: E402

reexec_in_private_session()

import pyatspi  # noqa: E402  (needs the private session bus set up above)


def set_mtime(path, seconds):
    os.utime(path, (seconds, seconds))


def main():
    app_path, cli_path = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="ostrel-atspi-")
    env = program_env(work)

    card = os.path.join(work, "card", "DCIM", "100NIKON")
    os.makedirs(card)
    names = ["DSC_0001.JPG", "DSC_0002.NEF", "DSC_0003.JPG", "DSC_0004.JPG", "DSC_0005.NEF"]
    base = 1709805600
    for i, name in enumerate(names):
        path = os.path.join(card, name)
        with open(path, "wb") as f:
            f.write(b"content %d" % i)
        set_mtime(path, base + 60 * i)
    # The JPEG files are real pictures (plain red), so the focused one's preview can be seen.
    ppm = os.path.join(work, "picture.ppm")
    with open(ppm, "wb") as f:
        f.write(b"P6\n320 240\n255\n" + bytes([230, 40, 40]) * (320 * 240))
    for i, name in enumerate(names):
        if name.endswith(".JPG"):
            path = os.path.join(card, name)
            subprocess.run(["cjpeg", "-outfile", path, ppm], check=True)
            set_mtime(path, base + 60 * i)
    # A second folder with one photo, to be typed into the folder browser.
    other = os.path.join(work, "other")
    os.makedirs(other)
    subprocess.run(["cjpeg", "-outfile", os.path.join(other, "ONE.JPG"), ppm], check=True)
    source = os.path.join(work, "card")
    settings = [("ImportSourcePaths", "string", '"%s"' % source),
                ("LastDeviceId", "string", source),
                ("IncludeSubfolders", "bool", "true"),
                ("AppLanguage", "string", "ru-RU")]
    for key, kind, value in settings:
        subprocess.run([cli_path, "settings", "set", key, kind, value], env=env, check=True)

    program = subprocess.Popen([app_path], env=env)
    try:
        app = wait_for_app(program)
        check(app is not None, "the program appears on the accessibility bus")
        if app is None:
            return
        strip = wait_for(lambda: find(app, lambda n: n.name == "Лента снимков"
                                      and n.childCount == len(names)))
        check(strip is not None, "the filmstrip is named and holds one tile per file")
        if strip is None:
            return
        tiles = [strip.getChildAtIndex(i) for i in range(strip.childCount)]
        check([t.name for t in tiles] == list(reversed(names)),
              "tiles are named by their files, newest first: %s" % [t.name for t in tiles])
        check(not any(t.getState().contains(pyatspi.STATE_CHECKED) for t in tiles),
              "nothing is selected at first")

        def label_starting(prefix):
            # A text label is read by its text, which is its accessible name.
            node = find(app, lambda n: n.getRole() == pyatspi.ROLE_LABEL
                        and n.name.startswith(prefix))
            return node.name if node is not None else None

        check(label_starting("Снимков:") == "Снимков: 5", "the item count is shown")

        # The side panel: its sections' headers are buttons that say whether they are open, the
        # panel is a named Tab stop, and the splitter beside it is named.
        headers = [n for n in find_all(app, lambda n: n.getRole() == pyatspi.ROLE_PUSH_BUTTON
                                       and n.getState().contains(pyatspi.STATE_EXPANDABLE))]
        check(len(headers) >= 7, "seven section headers are expandable buttons: %d" % len(headers))
        check(all(h.name and (h.getState().contains(pyatspi.STATE_EXPANDED)
                              or h.getState().contains(pyatspi.STATE_COLLAPSED)) for h in headers),
              "every header is named and expanded or collapsed")
        check(not find_all(app, lambda n: n.getRole() == pyatspi.ROLE_CHECK_BOX
                           and any(n.name == h.name for h in headers)),
              "no header shows as a check box")
        if headers:
            header = headers[0]
            was_open = header.getState().contains(pyatspi.STATE_EXPANDED)
            header.queryAction().doAction(0)
            check(wait_for(lambda: header.getState().contains(pyatspi.STATE_EXPANDED) != was_open, 5),
                  "pressing a header opens or folds its section")
        check(find(app, lambda n: n.name == "Боковая панель") is not None, "the side panel is named")
        handle = find(app, lambda n: n.getRole() == pyatspi.ROLE_SEPARATOR and n.name)
        check(handle is not None and handle.queryValue().currentValue > 0,
              "the splitter's handle is a named separator with a value")
        splitter = find(app, lambda n: n.getRole() == pyatspi.ROLE_SPLIT_PANE)
        check(splitter is not None and splitter.name == "Боковая панель и снимки",
              "the splitter is named: %r" % (splitter.name if splitter else None))

        # The path and language boxes say what they are for; the choice is their value.
        boxes = find_all(app, lambda n: n.getRole() == pyatspi.ROLE_COMBO_BOX)
        box_names = sorted(b.name for b in boxes)
        check(box_names == sorted(["Источник", "Папка назначения", "Папка резервной копии", "Язык",
                                   "Из пары RAW+JPEG импортировать", "Показывать"]),
              "the boxes are named by their roles: %s" % box_names)
        source_box = find(app, lambda n: n.getRole() == pyatspi.ROLE_COMBO_BOX
                          and n.name == "Источник")
        # Every control Tab can reach has a name.
        unnamed = find_all(app, lambda n: n.getState().contains(pyatspi.STATE_FOCUSABLE)
                           and n.getState().contains(pyatspi.STATE_SHOWING)
                           and n.getRole() != pyatspi.ROLE_LIST_ITEM and not n.name.strip())
        check(not unnamed, "every showing focusable control is named: %s"
              % [(n.getRoleName(), n.getIndexInParent()) for n in unnamed])

        def key(keysym):
            pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)
            time.sleep(0.15)

        space, right = 0x20, 0xFF53

        # Keyboard only, in the grid, before any tile was focused: Tab into it, arrows and Space
        # tick the focused tile, and the focused tile is the one tile the bus reports as focused.
        grid_button = find(app, lambda n: n.name == "Сетка" and n.getRole() != pyatspi.ROLE_LIST)
        check(grid_button is not None, "the grid view switch is named")
        if grid_button is not None:
            box = grid_button.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            pyatspi.Registry.generateMouseEvent(box.x + box.width // 2, box.y + box.height // 2, "b1c")
        grid = wait_for(lambda: find(app, lambda n: n.name == "Сетка снимков"
                                     and n.childCount == len(names)
                                     and n.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).width > 200), 10)
        check(grid is not None, "the grid shows one tile per file")
        if grid is not None:
            tab = 0xFF09
            for _ in range(60):
                if grid.getState().contains(pyatspi.STATE_FOCUSED):
                    break
                key(tab)
            check(grid.getState().contains(pyatspi.STATE_FOCUSED), "Tab reaches the grid")

            def grid_tiles():
                return [grid.getChildAtIndex(i) for i in range(grid.childCount)]

            focused = [t.name for t in grid_tiles() if t.getState().contains(pyatspi.STATE_FOCUSED)]
            check(len(focused) == 1, "one tile is focused: %s" % focused)
            start = [t.name for t in grid_tiles()].index(focused[0]) if len(focused) == 1 else 0
            key(space)
            key(right)
            key(space)
            check(wait_for(lambda: label_starting("Выбрано:") == "Выбрано: 2", 5),
                  "Space after Tab and an arrow ticks two: %r" % label_starting("Выбрано:"))
            states = [t.getState().contains(pyatspi.STATE_CHECKED) for t in grid_tiles()]
            expected = [i in (start, start + 1) for i in range(len(names))]
            check(states == expected, "checked grid tiles: %s, expected %s" % (states, expected))
            focused = [t.name for t in grid_tiles() if t.getState().contains(pyatspi.STATE_FOCUSED)]
            check(focused == [names[::-1][start + 1]], "the focus moved with the arrow: %s" % focused)
            # Back as it was: nothing selected, the filmstrip shown.
            deselect = find(app, lambda n: n.getRole() == pyatspi.ROLE_PUSH_BUTTON
                            and n.name == "Отменить выбор")
            if deselect is not None:
                deselect.queryAction().doAction(0)
            check(wait_for(lambda: label_starting("Выбрано:") in (None, ""), 5), "the selection is cleared")

            # Shoots on: the grid starts each shoot with a header row named by the shoot's span
            # and size, checked, partly checked or not as its tiles are; a click or Space on it
            # takes or clears the shoot.
            gap = find(app, lambda n: n.getRole() == pyatspi.ROLE_SLIDER
                       and n.name == "Делить на съёмки после перерыва")
            check(gap is not None, "the shoot gap slider is named")
            if gap is not None:
                gap.queryValue().currentValue = 1.0  # five minutes: the five photos are one shoot

                def shoot_header():
                    return find(grid, lambda n: n.name.endswith("снимков: 5"))
                header = wait_for(shoot_header, 10)
                check(header is not None and grid.childCount == len(names) + 1,
                      "the grid holds the shoot's header before its tiles: %s"
                      % [grid.getChildAtIndex(i).name for i in range(grid.childCount)])
                if header is not None:
                    states = header.getState()
                    check(not states.contains(pyatspi.STATE_CHECKED),
                          "the header starts unchecked: %s" % [pyatspi.stateToString(x) for x in states.getStates()])
                    ext = header.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                    pyatspi.Registry.generateMouseEvent(ext.x + ext.width // 2, ext.y + ext.height // 2, "b1c")
                    check(wait_for(lambda: label_starting("Выбрано:") == "Выбрано: 5", 5),
                          "a click on the header selects the shoot: %r" % label_starting("Выбрано:"))
                    check(wait_for(lambda: shoot_header().getState().contains(pyatspi.STATE_CHECKED), 5),
                          "the header shows the shoot checked")
                    tile = grid.getChildAtIndex(1)
                    te = tile.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                    pyatspi.Registry.generateMouseEvent(te.x + 15, te.y + 15, "b1c")  # its tick box
                    check(wait_for(lambda: label_starting("Выбрано:") == "Выбрано: 4", 5),
                          "the tile's tick box unticks it: %r" % label_starting("Выбрано:"))
                    # The bus has no "partly" for a row: its description says it.
                    check(wait_for(lambda: shoot_header().description == "выбрана частично"
                                   and not shoot_header().getState().contains(pyatspi.STATE_CHECKED), 5),
                          "with one tile unticked the header says it is partly selected: %r"
                          % shoot_header().description)
                    # The click left the keyboard focus on the header's box.
                    pyatspi.Registry.generateMouseEvent(ext.x + ext.width // 2, ext.y + ext.height // 2, "b1c")
                    check(wait_for(lambda: label_starting("Выбрано:") == "Выбрано: 5", 5),
                          "pressing a partly checked header takes the whole shoot")
                    key(space)
                    check(wait_for(lambda: label_starting("Выбрано:") in (None, ""), 5),
                          "Space on the header clears the shoot: %r" % label_starting("Выбрано:"))
                gap.queryValue().currentValue = 0.0
                check(wait_for(lambda: shoot_header() is None, 5), "shoots off: no header")
        preview_button = find(app, lambda n: n.name == "Просмотр" and n.getRole() == pyatspi.ROLE_CHECK_BOX)
        if preview_button is not None:
            box = preview_button.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            pyatspi.Registry.generateMouseEvent(box.x + box.width // 2, box.y + box.height // 2, "b1c")
        check(wait_for(lambda: strip.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).width > 200, 10),
              "the filmstrip is back")

        # Focus the first tile with a click, then select with the keyboard only.
        extents = tiles[0].queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        x, y = extents.x + extents.width // 2, extents.y + extents.height // 2
        pyatspi.Registry.generateMouseEvent(x, y, "b1c")
        time.sleep(0.5)

        key(space)
        key(right)
        key(space)
        key(right)
        key(right)
        key(space)
        shown = wait_for(lambda: label_starting("Выбрано:") == "Выбрано: 3", 5)
        check(shown, "three selected: %r" % label_starting("Выбрано:"))
        states = [t.getState().contains(pyatspi.STATE_CHECKED) for t in
                  [strip.getChildAtIndex(i) for i in range(strip.childCount)]]
        check(states == [True, True, False, True, False], "checked tiles: %s" % states)

        # Ctrl+A selects every photo.
        control_l = 37  # the keycode of Control_L in the X server's default keymap
        pyatspi.Registry.generateKeyboardEvent(control_l, None, pyatspi.KEY_PRESS)
        time.sleep(0.1)
        key(ord("a"))
        pyatspi.Registry.generateKeyboardEvent(control_l, None, pyatspi.KEY_RELEASE)
        shown = wait_for(lambda: label_starting("Выбрано:") == "Выбрано: 5", 5)
        check(shown, "Ctrl+A selects all five")
        button = find(app, lambda n: n.getRole() == pyatspi.ROLE_PUSH_BUTTON
                      and n.name == "Отменить выбор")
        check(button is not None, "the select-all button now offers to deselect")

        # Focusing a photo shows its picture in the preview, not the empty background.
        extents = tiles[1].queryComponent().getExtents(pyatspi.DESKTOP_COORDS)  # DSC_0004.JPG
        pyatspi.Registry.generateMouseEvent(extents.x + extents.width // 2,
                                            extents.y + extents.height // 2, "b1c")
        # The large preview (the view switch's "Просмотр" button shares its name; it is small).
        preview = find(app, lambda n: n.name == "Просмотр" and n.queryComponent().getExtents(
            pyatspi.DESKTOP_COORDS).width > 200)
        check(preview is not None, "the preview is named")
        if preview is not None:
            box = preview.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)

            def red_share():
                shot = os.path.join(work, "preview.ppm")
                subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size",
                                "%dx%d" % (box.width, box.height), "-i",
                                "%s+%d,%d" % (env["DISPLAY"], box.x, box.y), "-frames:v", "1", shot],
                               env=env, check=True)
                data = open(shot, "rb").read()
                header = re.match(rb"P6\s+\d+\s+\d+\s+\d+\s", data)
                pixels = data[header.end():]
                red = sum(1 for i in range(0, len(pixels) - 2, 3)
                          if pixels[i] > 180 and pixels[i + 1] < 100 and pixels[i + 2] < 100)
                return red / max(1, len(pixels) // 3)

            check(wait_for(lambda: red_share() > 0.2, 10),
                  "the focused photo's picture shows in the preview")

        # The folder browser takes a typed path: the folder is chosen and becomes the source.
        browse = find(app, lambda n: n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name == "Обзор…"
                      and n.getState().contains(pyatspi.STATE_SHOWING))
        check(browse is not None, "the source's Browse button is there")
        if browse is not None:
            browse.queryAction().doAction(0)
            field = wait_for(lambda: find(app, lambda n: n.getRole() == pyatspi.ROLE_TEXT
                                          and n.name == "Путь к папке"))
            check(field is not None, "the folder browser's path field is named by its label")
            if field is not None:
                field.queryComponent().grabFocus()
                field.queryEditableText().setTextContents(other)
                time.sleep(0.2)
                key(0xFF0D)  # Return
                check(wait_for(lambda: find(app, lambda n: n.getRole() == pyatspi.ROLE_DIALOG
                                            and n.name == "Выбор источника") is None, 10),
                      "Enter in the path field chooses the folder and closes the browser")
                check(wait_for(lambda: label_starting("Снимков:") == "Снимков: 1", 10),
                      "the typed folder is the source now: %r" % label_starting("Снимков:"))
    finally:
        program.terminate()
        try:
            program.wait(10)
        except subprocess.TimeoutExpired:
            program.kill()
        subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
    finish()
