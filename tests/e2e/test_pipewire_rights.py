"""On PipeWire a locked microphone is read-only for every other client: the
built program against a private PipeWire, a sine-fed locked source and a
recorder on it. Other clients fight the lock as applications would, by pulse
and natively; what counts is what the recorder hears and whether the writes
take, on the locked microphone, on an unlocked one, after an unlock and after
the program quit."""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "soak"))

from soak_session import (FIRST_MIC_ROW, LOCKED_ITEM, UNLOCKED_ITEM, SoakSession, Skip,  # noqa: E402
                          mic_titles, wait_for)

STORM_SECONDS = 5
BURST_UNMUTES = 20


class PipewireRightsTest(unittest.TestCase):
    def setUp(self):
        try:
            self.session = SoakSession("pipewire").__enter__()
        except Skip as skip:
            self.skipTest(str(skip))
        self.addCleanup(self.session.__exit__, None, None, None)
        session = self.session
        fifo = os.path.join(session.dir, "tone.fifo")
        session.start_feeder(fifo)
        session.load(session.pipe_source_module("tone_mic", fifo))
        session.load(session.microphone_module("open_mic"))
        wait_for(lambda: {"tone_mic", "open_mic"} <= set(session.sources()), what="the microphones")
        self.program, self.menu, self.notifications = session.start_locked_program()

    def row(self, name):
        description = self.session.sources()[name][3]
        root = self.menu.layout()
        return root.children[FIRST_MIC_ROW + mic_titles(root).index(description)]

    def choose(self, name, item):
        self.menu.click(self.row(name).children[item].id)

    def recording(self, seconds):
        """A recorder on the locked tone, its stream open before anything else starts."""
        recorder = self.session.start_helper("audible_recorder", "tone_mic", seconds, 5)
        time.sleep(0.3)
        return recorder

    def heard(self, recorder):
        answer = self.session.finish_helper(recorder)
        self.assertIsNone(answer.get("error"), answer)
        return answer["audible_ms"], answer["spans"]

    def pactl_unmute(self, name):
        subprocess.run(["pactl", "set-source-mute", name, "0"], env=self.session.env(), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=10)

    def native_unmute(self, name):
        return self.session.run_helper("native_unmute_storm", name, 0.01)

    def assert_writable(self, name):
        """Another client's mute and unmute take, by pulse and natively."""
        self.session.set_source_mute(name, True)
        self.assertTrue(self.session.source_muted(name))
        self.pactl_unmute(name)
        self.assertFalse(self.session.source_muted(name))
        self.session.set_source_mute(name, True)
        self.assertGreater(self.native_unmute(name)["sent"], 0)
        wait_for(lambda: not self.session.source_muted(name), what=name + " unmuted natively")

    def test_storms_and_bursts_on_a_locked_microphone_let_nothing_through_and_writes_take_where_it_is_not_locked(self):
        session = self.session
        self.choose("open_mic", UNLOCKED_ITEM)
        wait_for(lambda: not session.source_muted("open_mic"), what="open_mic unlocked")
        self.assertTrue(session.muted_within("tone_mic"))

        for kind in ("pulse", "native"):
            with self.subTest(storm=kind):
                recorder = self.recording(STORM_SECONDS + 1.5)
                if kind == "pulse":
                    storm = session.run_helper("unmute_storm", "tone_mic", STORM_SECONDS)
                    self.assertGreater(storm["acknowledged"], STORM_SECONDS * 100, storm)
                else:
                    storm = session.run_helper("native_unmute_storm", "tone_mic", STORM_SECONDS)
                    self.assertTrue(storm["found"], storm)
                    self.assertGreater(storm["sent"], STORM_SECONDS * 100, storm)
                self.assertEqual(self.heard(recorder), (0, []), storm)
                self.assertTrue(session.source_muted("tone_mic"))

        with self.subTest(bursts="new pactl processes"):
            # A new client is lowered as the daemon announces it, which its own
            # first write can beat on a busy machine: what that lets through is
            # measured by the soak (burst-leaks), and undone at once.
            recorder = self.recording(1.5)
            for _ in range(BURST_UNMUTES):
                self.pactl_unmute("tone_mic")
            self.heard(recorder)
            self.assertTrue(session.muted_within("tone_mic"))

        with self.subTest(writable="the unlocked microphone"):
            self.assert_writable("open_mic")

        with self.subTest(writable="after the unlock"):
            self.choose("tone_mic", UNLOCKED_ITEM)
            wait_for(lambda: not session.source_muted("tone_mic"), what="tone_mic unlocked")
            self.assert_writable("tone_mic")
            self.choose("tone_mic", LOCKED_ITEM)
            self.assertTrue(session.muted_within("tone_mic"))
            recorder = self.recording(STORM_SECONDS + 1.5)
            storm = session.run_helper("unmute_storm", "tone_mic", STORM_SECONDS)
            self.assertEqual(self.heard(recorder), (0, []), storm)

        with self.subTest(writable="after quitting"):
            self.menu.click(self.menu.layout().find("Quit").id)
            self.program.wait()
            for name in ("tone_mic", "open_mic"):
                self.assert_writable(name)


if __name__ == "__main__":
    unittest.main()
