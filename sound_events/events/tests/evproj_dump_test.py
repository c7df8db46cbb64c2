#!/usr/bin/env python3
"""evproj-dump as a user runs it: a project written in both containers prints
the same tree, and a bad file is reported with its result code."""

import subprocess
import sys
import unittest
from pathlib import Path

DUMP = sys.argv.pop(1)
FIXTURES = Path(sys.argv.pop(1))


def dump(*args):
    return subprocess.run([DUMP, *args], capture_output=True, text=True, timeout=60, cwd=FIXTURES)


class EvprojDumpTest(unittest.TestCase):
    def test_both_containers_dump_the_same_tree(self):
        riff = dump("basic.fev")
        fev1 = dump("basic_fev1.fev")
        self.assertEqual(riff.returncode, 0, riff.stderr)
        self.assertEqual(fev1.returncode, 0, fev1.stderr)
        self.assertEqual(riff.stdout, fev1.stdout)
        for line in ("project basic id 1",
                     "    sfx mode 0x100 max-streams 0",
                     "      language 0 hash 0x1122334455667788 file sfx.fsb",
                     "      music volume 1 pitch 0",
                     "      sfx volume 0.5 pitch 0.25 max-playing 3 behaviour 2",
                     "        ui volume 0.25 pitch 0"):
            self.assertIn(line + "\n", riff.stdout)
        self.assertIn("    hall instance 0 environment 3 room -1000", riff.stdout)

    def test_languages_and_media_folder(self):
        result = dump("--media", str(FIXTURES) + "/", "--language", "french", "languages.fev")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("  languages 3 default 2 current 1\n    english\n    French\n    german\n", result.stdout)
        self.assertIn("      language 1 hash 0x0000000000000000 file %s/speech_fr.fsb\n" % FIXTURES, result.stdout)

    def test_groups_list_their_events_with_system_indices(self):
        result = dump("events.fev")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("  groups\n    weapons\n      shot system-index 1 project-index 0 instances 3\n", result.stdout)
        self.assertIn("      heavy\n        cannon system-index 0 project-index 8 instances 1\n", result.stdout)

    def test_a_bad_file_is_reported(self):
        result = dump("fev1_too_new.fev")
        self.assertEqual(result.returncode, 1)
        self.assertIn("(82)", result.stderr)
        self.assertEqual(dump().returncode, 2)


if __name__ == "__main__":
    unittest.main()
