"""The endurance scenarios. Each runs the built program in a headless session
on one audio server, prints its figures, and records in a Result whether the
lock held. `long` selects the full counts; the short ones take seconds.

What counts as lost: a locked microphone still unmuted SETTLE seconds after
the disturbance, a later single unmute left in place, a table that is wrong
when everything has settled, a settings file that does not parse, a device the
program had decided to lock captured audible for longer than one server period,
or the program ended.
"""

import glob
import json
import math
import os
import random
import signal
import statistics
import subprocess
import time

from soak_session import (FIRST_MIC_ROW, LOCK_ALL, LOCKED_ITEM, MIC_ROWS, SETTLE, STATUS_MENU_ITEMS, UNLOCK_ALL,
                          UNLOCKED_ITEM, HarnessError, SoakSession, denied_text, mic_titles, microphone_module, rss_kib,
                          wait_for)

# One server period: what a recorder may catch between a device appearing and
# any client, the program included, being able to act on it.
SERVER_PERIOD_MS = 10
THROTTLE_SECONDS = 3.0


def _ms(seconds):
    return "%.1f ms" % (seconds * 1000.0)


def _still_running(program, result):
    if not program.running():
        result.lose("the program ended (exit %s): %s" % (program.process.returncode, program.stderr()[-500:]))
        return False
    return True


def _lock_again(session, menu, names):
    """Unlock All, then Lock All, as a user would after seeing the lock fail,
    so the next round starts from a held lock."""
    menu.click(menu.layout().children[UNLOCK_ALL].id)
    wait_for(lambda: not any(session.source_muted(name) for name in names), what="Unlock All")
    menu.click(menu.layout().children[LOCK_ALL].id)
    wait_for(lambda: all(session.source_muted(name) for name in names), what="Lock All")


def _unmute_undone(session, name, holding_rights=False):
    """Another client's unmute is undone. With `holding_rights`, on PipeWire, by
    a client that was given back its rights on the locked node, so that the
    unmute takes and has to be undone (and is told)."""
    if holding_rights and session.server == "pipewire":
        session.unmute_holding_rights(name)
    else:
        session.set_source_mute(name, False)
    return session.muted_within(name)


# -- 1. unmute bursts ---------------------------------------------------------


def _pactl_burst(session, name, seconds):
    count = 0
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        subprocess.run(["pactl", "set-source-mute", name, "0"], env=session.env(), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=10)
        count += 1
    return count


def bursts(server, long, result):
    """Another client unmutes a locked microphone as fast as it can: a libpulse
    client awaiting each acknowledgement, then pactl in a loop."""
    rounds, seconds = (3, 10.0) if long else (1, 2.0)
    mic = "burst_mic"
    with SoakSession(server) as session:
        session.load(session.microphone_module(mic))
        session.load(session.microphone_module("quiet_mic"))
        wait_for(lambda: {mic, "quiet_mic"} <= set(session.sources()), what="the microphones")
        program, menu, notifications = session.start_locked_program()
        denied = denied_text(session.sources()[mic][3])
        for kind in ("tight loop", "pactl loop"):
            held = 0
            alerts_counted = []
            rates = []
            for _ in range(rounds):
                # Past the throttle's window, so the first unmute of the round is announced.
                time.sleep(THROTTLE_SECONDS + 0.5)
                alerts_before = notifications.summaries().count(denied)
                started = time.monotonic()
                if kind == "tight loop":
                    storm = session.run_helper("unmute_storm", mic, seconds)
                    unmutes = storm["acknowledged"]
                else:
                    unmutes = _pactl_burst(session, mic, seconds)
                rates.append(unmutes / (time.monotonic() - started))
                muted_after = session.muted_within(mic)
                # The last denial of the burst has reached the bus by now or never will.
                time.sleep(1.0)
                alerts_counted.append(notifications.summaries().count(denied) - alerts_before)
                single_undone = _unmute_undone(session, mic)
                other_muted = session.source_muted("quiet_mic")
                if muted_after and single_undone and other_muted:
                    held += 1
                else:
                    result.lose("%s: muted after the burst %s, a later unmute undone %s, the other microphone "
                                "muted %s" % (kind, muted_after, single_undone, other_muted))
                    _lock_again(session, menu, [mic, "quiet_mic"])
            due = math.floor(seconds / THROTTLE_SECONDS) + 1
            result.figure("%s: %d/%d rounds held; %.0f unmutes/s; denial alerts per round %s (about %d due)"
                          % (kind, held, rounds, statistics.mean(rates), alerts_counted, due))
        _still_running(program, result)


# -- 2. re-plugs in one burst -----------------------------------------------


def replugs(server, long, result):
    """A locked microphone unloaded and loaded again in one burst, under its own
    name; then loaded while the old one still stands (the server names the new
    one apart, or lists two of that name), and the old one unloaded."""
    count = 50 if long else 5
    name = "replug_mic"
    with SoakSession(server) as session:
        session.load(session.microphone_module("anchor_mic"))
        module = session.load(session.microphone_module(name))
        wait_for(lambda: session.source_of_module(module), what="the microphone")
        program, _menu, _notifications = session.start_locked_program()
        for order, label in (("unload-first", "same name"), ("load-first", "name taken")):
            held = 0
            names = set()
            for _ in range(count):
                module_name, *arguments = session.microphone_module(name)
                swap = session.run_helper("module_swap", order, module, module_name, " ".join(arguments))
                if swap.get("loaded", -1) < 0:
                    raise HarnessError("the re-plug failed: %r" % swap)
                module = swap["loaded"]
                source = wait_for(lambda: session.source_of_module(module), what="the re-plugged source")
                names.add(source)
                muted = session.muted_within(source)
                undone = muted and _unmute_undone(session, source)
                if muted and undone:
                    held += 1
                else:
                    result.lose("%s: re-plugged %s muted %s, a later unmute undone %s" % (label, source, muted,
                                                                                         undone))
            result.figure("%s: %d/%d re-plugs held (names seen: %s)" % (label, held, count, ", ".join(sorted(names))))
        _still_running(program, result)


# -- 3. server killed and restarted -------------------------------------------


def restarts(server, long, result):
    """The audio server killed at random moments (now and then right after
    another client's unmute, while the program re-mutes) and started again
    after 50 ms to 1.5 s, with the same microphones."""
    count = 20 if long else 3
    rng = random.Random(17)
    mics = ["desk_mic", "headset_mic"]
    with SoakSession(server, startup_modules=[microphone_module(server, mic) for mic in mics]) as session:
        program, _menu, _notifications = session.start_locked_program()
        held = 0
        from_listed, from_answer = [], []
        for _ in range(count):
            time.sleep(rng.uniform(0.0, 0.8))
            if rng.random() < 0.5:
                session.set_source_mute(rng.choice(mics), False)
                time.sleep(rng.uniform(0.0, 0.01))
            session.kill_server()
            time.sleep(rng.uniform(0.05, 1.5))
            # The watcher connects the moment the new server answers.
            watcher = session.start_helper("await_muted", SETTLE + 10, *mics)
            session.start_server()
            watched = session.finish_helper(watcher)
            if watched.get("muted") is None:
                result.lose("after a restart the microphones stayed %r" % watched.get("states"))
                continue
            from_listed.append(watched["muted"] - watched["present"])
            from_answer.append(watched["muted"] - watched["answered"])
            undone = _unmute_undone(session, mics[0])
            if undone:
                held += 1
            else:
                result.lose("after a restart a later unmute stayed in place")
        result.figure("%d/%d restarts held" % (held, count))
        if from_listed:
            result.figure("re-lock from the microphones listed: median %s, worst %s" % (
                _ms(statistics.median(from_listed)), _ms(max(from_listed))))
            result.figure("re-lock from the server's first answer: median %s, worst %s%s" % (
                _ms(statistics.median(from_answer)), _ms(max(from_answer)),
                " (the microphones are loaded again after it)" if server == "pipewire" else ""))
        _still_running(program, result)


# -- 4. plug and unplug churn -------------------------------------------------


def churn(server, long, result):
    """Virtual microphones plugged and unplugged over and over beside two that
    stay; at the end the menu lists exactly those two, locked, and the
    program's memory has not grown with the cycles."""
    cycles = 500 if long else 40
    rng = random.Random(4)
    with SoakSession(server) as session:
        for name in ("desk_mic", "headset_mic"):
            session.load(session.microphone_module(name))
        wait_for(lambda: {"desk_mic", "headset_mic"} <= set(session.sources()), what="the microphones")
        expected = [session.sources()[name][3] for name in ("desk_mic", "headset_mic")]
        program, menu, _notifications = session.start_locked_program()
        first_rss = None
        checked = checked_held = 0
        for cycle in range(cycles):
            name = "churn_mic_%d" % (cycle % 5)
            module = session.load(session.microphone_module(name))
            if cycle % 20 == 0:
                # Now and then the new one is given time to be seen: it must come up locked.
                source = wait_for(lambda: session.source_of_module(module), what="the plugged source")
                checked += 1
                if session.muted_within(source):
                    checked_held += 1
                else:
                    result.lose("a plugged microphone was not locked (cycle %d)" % cycle)
            else:
                time.sleep(rng.uniform(0.0, 0.02))
            session.unload_module(module)
            if cycle == 10:
                first_rss = rss_kib(program.pid)
        try:
            root = wait_for(lambda: (lambda r: r if mic_titles(r) == expected else None)(menu.layout()),
                            timeout=SETTLE, what="the table to settle")
        except HarnessError:
            root = menu.layout()
        titles = mic_titles(root)
        rows_locked = [root.children[FIRST_MIC_ROW + row].children[LOCKED_ITEM].checked
                       and not root.children[FIRST_MIC_ROW + row].children[UNLOCKED_ITEM].checked
                       for row in range(len(titles))]
        table_right = titles == expected and all(rows_locked)
        if not table_right:
            result.lose("the table at the end: %r, locked %r (expected %r)" % (titles, rows_locked, expected))
        muted = session.source_muted("desk_mic") and session.source_muted("headset_mic")
        undone = _unmute_undone(session, "desk_mic")
        if not (muted and undone):
            result.lose("at the end the microphones muted %s, a later unmute undone %s" % (muted, undone))
        last_rss = rss_kib(program.pid) if program.running() else None
        result.figure("%d cycles; plugged microphones locked %d/%d; table right at the end: %s" % (
            cycles, checked_held, checked, "yes" if table_right else "no"))
        result.figure("RSS after cycle 10: %s KiB, at the end: %s KiB" % (first_rss, last_rss))
        _still_running(program, result)


# -- 5. kill -9 during settings and log writes --------------------------------


def _spin(seconds):
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        pass


def crash_writes(server, long, result):
    """The program killed at random moments while it writes its settings and
    its log (every lock and unlock of a row does both), then started again:
    the settings file must parse every time."""
    kills = 1000 if long else 12
    rng = random.Random(5)
    with SoakSession(server) as session:
        session.load(session.microphone_module("desk_mic"))
        session.load(session.microphone_module("headset_mic"))
        wait_for(lambda: {"desk_mic", "headset_mic"} <= set(session.sources()), what="the microphones")
        parsed = 0
        set_aside = 0
        writes_seen = 0
        startup_kills = 0
        temporaries = os.path.join(os.path.dirname(session.settings_path()), "settings.json.tmp-*")
        mid_write = 0
        for kill in range(kills):
            before = set(glob.glob(temporaries))
            program = session.start_program()
            clicks = 0
            if rng.random() < 0.2:
                # During start-up, which stores its own log entry.
                time.sleep(rng.uniform(0.0, 0.6))
                startup_kills += 1
            else:
                menu = session.wait_for_menu(program, STATUS_MENU_ITEMS)
                row = menu.layout().children[FIRST_MIC_ROW]
                items = [row.children[UNLOCKED_ITEM].id, row.children[LOCKED_ITEM].id]
                until = time.monotonic() + rng.uniform(0.0, 0.25)
                while time.monotonic() < until:
                    menu.click(items[clicks % 2])
                    clicks += 1
                # The click's write runs as its event-loop turn ends, a moment
                # after the reply: aim into it.
                _spin(rng.uniform(0.0, 0.004))
            os.kill(program.pid, signal.SIGKILL)
            program.wait()
            writes_seen += clicks
            # A temporary file new since the start: this kill landed inside a write.
            if set(glob.glob(temporaries)) - before:
                mid_write += 1
            path = session.settings_path()
            try:
                with open(path) as f:
                    stored = json.load(f)
                if not isinstance(stored, dict):
                    raise ValueError("not an object")
                parsed += 1
            except (OSError, ValueError) as error:
                result.lose("after kill %d the settings did not parse: %s" % (kill + 1, error))
                # Start the next round from a good file, so each round is judged on its own.
                session.write_settings({"DataVersion": "2.0"})
            aside = glob.glob(os.path.join(os.path.dirname(path), "settings.json.corrupt-*"))
            if len(aside) > set_aside:
                result.lose("after kill %d the program found its file unreadable and set it aside" % (kill + 1))
                set_aside = len(aside)
        result.figure("%d/%d kills left a file that parses (%d during start-up, %d inside a write: a temporary file "
                      "left; %d lock/unlock clicks in all; %d temporary files at the end)"
                      % (parsed, kills, startup_kills, mid_write, writes_seen, len(glob.glob(temporaries))))


# -- 6. leaks: audible milliseconds from locked microphones -------------------


def _leak_figures(result, label, trials):
    leaks = [trial["audible_ms"] for trial in trials]
    blind = [(trial["started"] - trial["seen"]) * 1000.0 for trial in trials if trial["started"] and trial["seen"]]
    result.figure("%s: leaked ms per trial %s (median %s); recorder's stream open %s ms after the source was "
                  "listed" % (label, leaks, statistics.median(leaks) if leaks else "-",
                              "%.1f-%.1f" % (min(blind), max(blind)) if blind else "?"))
    for trial in trials:
        if trial.get("error"):
            raise HarnessError("%s: the recorder failed: %s" % (label, trial["error"]))


def _leak_line(result, label, trials):
    _leak_figures(result, label, trials)
    for trial in trials:
        if trial["audible_ms"] > SERVER_PERIOD_MS:
            result.lose("%s: %d ms audible (spans %s)" % (label, trial["audible_ms"], trial["spans"]))


def _new_source_trials(session, fifo, names, seconds):
    trials = []
    for name in names:
        recorder = session.start_helper("audible_recorder", name, seconds, 20)
        time.sleep(0.2)  # connected and waiting for the source
        module = session.load(session.pipe_source_module(name, fifo))
        trials.append(session.finish_helper(recorder))
        session.unload_module(module)
        wait_for(lambda: name not in session.sources(), what="the source to go")
        time.sleep(0.3)
    return trials


def _restart_floor(session, result, fifo, count, seconds, rng):
    """Restarts before the program runs, with a bare client that mutes every
    source the moment the new server answers: the floor for a restart."""
    trials = []
    for _ in range(count):
        session.kill_server()
        if os.path.exists(fifo):
            os.unlink(fifo)
        time.sleep(rng.uniform(0.05, 0.5))
        muter = session.start_helper("mute_on_appear", 5 + seconds)
        recorder = session.start_helper("audible_recorder", "tone_mic", seconds, 20)
        session.start_server()
        trials.append(session.finish_helper(recorder))
        muter.kill()
        muter.communicate()
    _leak_figures(result, "floor: a server restart, a bare client muting on its first answer", trials)


def _restart_trials(server, result, count, seconds, rng, restored):
    label = "a server restart, mute restored" if restored else "a server restart"
    with SoakSession(server) as session:
        fifo = os.path.join(session.dir, "tone.fifo")
        session.start_feeder(fifo)
        modules = [("module-device-restore",)] if restored else []
        session.startup_modules = modules + [session.microphone_module("desk_mic"),
                                             session.pipe_source_module("tone_mic", fifo)]
        session.restart_server()
        if not restored:
            _restart_floor(session, result, fifo, max(1, count // 2), seconds, rng)
        program, _menu, _notifications = session.start_locked_program()
        trials = []
        relocks = []
        for _ in range(count):
            if not session.muted_within("tone_mic"):
                result.lose("%s: the pipe source was not locked before the restart" % label)
            # A clean stop lets the server store the mute it will restore.
            session.kill_server(signal.SIGTERM if restored else signal.SIGKILL)
            # A killed server leaves its FIFO behind, and the next one must make its own.
            if os.path.exists(fifo):
                os.unlink(fifo)
            time.sleep(rng.uniform(0.05, 0.5))
            recorder = session.start_helper("audible_recorder", "tone_mic", seconds, 20)
            watcher = session.start_helper("await_muted", SETTLE + 10, "tone_mic")
            session.start_server()
            trials.append(session.finish_helper(recorder))
            watched = session.finish_helper(watcher)
            if watched.get("muted") is not None:
                relocks.append("%.1f" % ((watched["muted"] - watched["answered"]) * 1000.0))
            else:
                relocks.append("never")
            time.sleep(0.3)
        _leak_line(result, label, trials)
        # Beside each leak, when a second client saw the source muted, counted
        # from its own first answer: shows whether a leak was the program's
        # late mute or the recording.
        result.figure("%s: muted, ms after the server's first answer, per trial: %s%s" % (
            label, ", ".join(relocks), " (the sources are loaded again after it)" if server == "pipewire" else ""))
        _still_running(program, result)


def leaks(server, long, result):
    """A real-time fed source (a pipe source fed a 440 Hz sine at the pace of
    the clock) recorded from the moment it appears or the server answers; the
    audible milliseconds counted. The program has decided to lock each: all
    microphones are locked, so a new one is locked too."""
    new_trials, restart_trials, past_cap_trials, floor_trials = (8, 6, 3, 4) if long else (2, 1, 1, 2)
    seconds = 1.0 if long else 0.5
    rng = random.Random(6)

    # A new source while every microphone is locked.
    with SoakSession(server) as session:
        fifo = os.path.join(session.dir, "tone.fifo")
        session.start_feeder(fifo)
        session.load(session.microphone_module("desk_mic"))
        wait_for(lambda: "desk_mic" in session.sources(), what="the microphone")
        # First the floor, without the program: a bare client that mutes each
        # new source on the server's event. What it leaks is the server's own.
        muter = session.start_helper("mute_on_appear", 600)
        muter.stdout.readline()
        floor = _new_source_trials(session, fifo, ["floor_mic_%d" % i for i in range(floor_trials)], seconds)
        muter.kill()
        muter.communicate()
        _leak_figures(result, "floor: a new source muted by a bare client on its event", floor)
        program, _menu, _notifications = session.start_locked_program()
        trials = _new_source_trials(session, fifo, ["new_mic_%d" % i for i in range(new_trials)], seconds)
        _leak_line(result, "a new source, all locked", trials)
        _still_running(program, result)

    # A restart of the server: the locked pipe source comes back unmuted
    # after a crash, or (PulseAudio's device-restore, after a clean stop)
    # muted as it was left.
    _restart_trials(server, result, restart_trials, seconds, rng, restored=False)
    if server == "pulseaudio":
        _restart_trials(server, result, restart_trials, seconds, rng, restored=True)
    else:
        result.figure("a restart with the mute restored: not run (here the sources are modules of pipewire-pulse, "
                      "made anew after each start: no stored mute to restore)")

    # A source past the table's thirty rows.
    with SoakSession(server) as session:
        fifo = os.path.join(session.dir, "tone.fifo")
        session.start_feeder(fifo)
        for i in range(30):
            session.load(session.microphone_module("filler_mic_%02d" % i))
        wait_for(lambda: len([n for n in session.sources() if n.startswith("filler_mic_")]) == 30,
                 what="thirty microphones")
        program, _menu, _notifications = session.start_locked_program()
        trials = _new_source_trials(session, fifo, ["late_mic_%d" % i for i in range(past_cap_trials)],
                                    max(seconds, 1.0))
        _leak_line(result, "a source past the 30th", trials)
        _still_running(program, result)


# -- 7. an unmute storm while a microphone is plugged in ----------------------

OTHER_MIC_ROWS = slice(37, 67)


def _row_state(root, title):
    """'locked' or 'unlocked' for the microphone row of that title, 'no lock'
    when it is listed under the devices without lock, None when not shown."""
    for node in root.children[MIC_ROWS]:
        if node.visible and node.label == title:
            return "locked" if node.children[LOCKED_ITEM].checked else "unlocked"
    if any(node.visible and node.label == title for node in root.children[OTHER_MIC_ROWS]):
        return "no lock"
    return None


def _storm_trial(session, menu, notifications, name, seconds):
    """Another client unmutes `name` as fast as the server answers, from before
    the source is loaded until `seconds` after its first acknowledged unmute,
    while every microphone is locked. None when the lock held, else what was
    wrong."""
    storm = session.start_helper("unmute_storm", name, seconds, 10)
    if json.loads(storm.stdout.readline() or "{}").get("connected") is not True:
        raise HarnessError("the storm did not connect: %r" % session.finish_helper(storm))
    module = session.load(session.microphone_module(name))
    try:
        answer = session.finish_helper(storm)
        if answer.get("acknowledged", 0) == 0:
            raise HarnessError("the storm never reached the source: %r" % answer)
        description = wait_for(lambda: (session.sources().get(name) or (None,) * 4)[3], what=name)
        try:
            state = wait_for(lambda: _row_state(menu.layout(), description) == "locked" and "locked",
                             timeout=SETTLE, what=name + " listed as locked")
        except HarnessError:
            state = _row_state(menu.layout(), description)
        muted = session.muted_within(name)
        # Past the throttle of the storm's own denials, so the next is told.
        time.sleep(THROTTLE_SECONDS + 0.5)
        denied = denied_text(description)
        before = notifications.summaries().count(denied)
        undone = _unmute_undone(session, name, holding_rights=True)
        try:
            wait_for(lambda: notifications.summaries().count(denied) > before, timeout=SETTLE, what="the denial")
            alerted = True
        except HarnessError:
            alerted = False
        if state == "locked" and muted and undone and alerted:
            return None
        return ("%.1f s storm (%d unmutes acknowledged): listed %s, muted after %s, a later unmute undone %s, "
                "denial alert %s" % (seconds, answer["acknowledged"], state or "nowhere", muted, undone, alerted))
    finally:
        session.unload_module(module)
        wait_for(lambda: name not in session.sources(), what=name + " to go")


def plug_storm(server, long, result):
    """A microphone plugged in while every microphone is locked and another
    client is already unmuting it as fast as the server answers: the program
    must list it as locked and keep it muted, whatever the storm did while the
    program looked at it."""
    lengths = (0.3, 0.6, 1.0, 4.0)
    trials = 5 if long else 1
    with SoakSession(server) as session:
        session.load(session.microphone_module("desk_mic"))
        wait_for(lambda: "desk_mic" in session.sources(), what="the microphone")
        program, menu, notifications = session.start_locked_program()
        for seconds in lengths:
            held = 0
            for trial in range(trials):
                lost = _storm_trial(session, menu, notifications, "late_mic_%d_%d" % (int(seconds * 10), trial),
                                    seconds)
                if lost is None:
                    held += 1
                else:
                    result.lose(lost)
                if not _still_running(program, result):
                    return
            result.figure("%.1f s storm at plug-in: %d/%d trials held" % (seconds, held, trials))


# -- 8. burst leaks: audible milliseconds while a locked microphone is unmuted over and over


BURST_UNMUTES = 20


def _floor_watcher_path():
    """The bench's floor watcher, built beside the program, or None."""
    binary = os.environ.get("HUSHGATE_BINARY", "")
    path = os.environ.get("HUSHGATE_FLOOR_WATCHER") or os.path.join(os.path.dirname(binary), "floor_watcher")
    return path if os.access(path, os.X_OK) else None


def _burst_trials(session, result, label, count, seconds, kind):
    """Leaked ms per burst of 20 unmutes of the locked pipe source, or per storm
    of unmutes for `seconds`, each inside one recording of it."""
    trials = []
    for _ in range(count):
        if not session.muted_within("tone_mic"):
            result.lose("%s: the pipe source was not muted before the burst" % label)
        recorder = session.start_helper("audible_recorder", "tone_mic", seconds + 1.0 if "storm" in kind else seconds,
                                        20)
        # The recorder's stream open, and recording silence.
        time.sleep(0.3)
        if kind == "pactl":
            for _ in range(BURST_UNMUTES):
                subprocess.run(["pactl", "set-source-mute", "tone_mic", "0"], env=session.env(),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10)
        elif kind == "storm":
            session.run_helper("unmute_storm", "tone_mic", seconds)
        elif kind == "native storm":
            session.run_helper("native_unmute_storm", "tone_mic", seconds)
        else:
            session.run_helper("unmute_storm", "tone_mic", 10, 0, BURST_UNMUTES)
        trials.append(session.finish_helper(recorder))
        if not session.muted_within("tone_mic"):
            result.lose("%s: left unmuted after the burst" % label)
            session.set_source_mute("tone_mic", True)
        time.sleep(0.2)
    return trials


def burst_leaks(server, long, result):
    """The leak scenario's sine-fed pipe source, locked, unmuted 20 times back
    to back (pactl, then a libpulse client awaiting each acknowledgement), then
    stormed (a libpulse client unmuting as fast as the server answers and, on
    PipeWire, a native client unmuting every millisecond) while a recorder is
    open on it. The floors, without the program, on the same
    server: the floor watcher (reads the source on each change event and mutes
    it when it reads 0), the same-turn floor (mutes on the event, no read), the
    read-first floor (a read and the mute on the event) and, on PipeWire, the
    native floor (sets the node's Props back in the turn of their event)."""
    # HUSHGATE_BURST_TRIALS sets the bursts per subject and kind, for figures
    # that tell one server period from two.
    count = int(os.environ.get("HUSHGATE_BURST_TRIALS", "0")) or (6 if long else 1)
    seconds = 1.5
    # A storm: unmutes as fast as the server answers (a native one: one every
    # millisecond) for this long, inside one recording.
    storm_seconds = 5.0 if long else 1.0
    watcher = _floor_watcher_path()
    with SoakSession(server) as session:
        fifo = os.path.join(session.dir, "tone.fifo")
        session.start_feeder(fifo)
        session.load(session.pipe_source_module("tone_mic", fifo))
        session.load(session.microphone_module("desk_mic"))
        wait_for(lambda: {"tone_mic", "desk_mic"} <= set(session.sources()), what="the microphones")
        session.set_source_mute("tone_mic", True)
        kinds = ("pactl", "awaiting client", "storm") + (("native storm",) if server == "pipewire" else ())
        lengths = {"storm": storm_seconds, "native storm": storm_seconds}
        figures = {kind: [] for kind in kinds}
        # The floors first, each alone with the server; the program last, as it
        # keeps running to the session's end.
        floors = [("floor watcher", [watcher, "--lock"]), ("same-turn floor", [watcher, "--lock", "--same-turn"]),
                  ("read-first floor", [watcher, "--lock", "--same-turn", "--read-first"])] if watcher else []
        native = os.path.join(os.path.dirname(watcher), "native_floor") if watcher else ""
        if server == "pipewire" and os.access(native, os.X_OK):
            floors.append(("native floor", [native]))
        for name, argv in floors:
            floor = subprocess.Popen(argv, env=session.env(), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            try:
                floor.stdout.readline()  # "ready"
                for kind in kinds:
                    figures[kind].append((name, _burst_trials(session, result, name, count,
                                                              lengths.get(kind, seconds), kind)))
            finally:
                floor.terminate()
                floor.communicate(timeout=10)
        program, _menu, _notifications = session.start_locked_program()
        for kind in kinds:
            figures[kind].insert(0, ("program", _burst_trials(session, result, "program", count,
                                                              lengths.get(kind, seconds), kind)))
        _still_running(program, result)
        for kind in kinds:
            for _name, trials in figures[kind]:
                for trial in trials:
                    if trial.get("error"):
                        raise HarnessError("burst leaks: the recorder failed: %s" % trial["error"])
            what = ("a %.0f s %s, leaked ms per storm" % (lengths[kind], kind) if kind in lengths
                    else "a burst of %d %s unmutes, leaked ms per burst" % (BURST_UNMUTES, kind))
            result.figure("%s: %s%s" % (
                what, "; ".join("%s %s (median %s)" % (
                    name, [t["audible_ms"] for t in trials], statistics.median([t["audible_ms"] for t in trials]))
                    for name, trials in figures[kind]), "" if watcher else "; floors not built (make bench builds them)"))


SCENARIOS = {
    "bursts": bursts,
    "replugs": replugs,
    "restarts": restarts,
    "churn": churn,
    "crash-writes": crash_writes,
    "leaks": leaks,
    "plug-storm": plug_storm,
    "burst-leaks": burst_leaks,
}
