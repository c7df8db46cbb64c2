#!/usr/bin/env python3
"""The project writer against hand-checked hex goldens, so that the writer and
the engine's reader cannot share one misreading of the layout."""

import json
import sys
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import evproj_writer  # noqa: E402


def golden_bytes(name):
    text = (HERE / "golden" / name).read_text()
    lines = [line.split("#", 1)[0] for line in text.splitlines()]
    return bytes.fromhex("".join(lines).replace(" ", ""))


class WriterGoldenTest(unittest.TestCase):
    def setUp(self):
        self.table = json.loads((HERE / "fixtures" / "projects.json").read_text())

    def test_both_containers_match_their_goldens(self):
        for name in ("tiny_fev1", "tiny_riff"):
            with self.subTest(name=name):
                written = evproj_writer.write_project(evproj_writer.resolve(self.table, name))
                self.assertEqual(written.hex(), golden_bytes(name + ".hex").hex())

    def test_base_descriptions_override_their_keys(self):
        description = evproj_writer.resolve(self.table, "tiny_fev1")
        self.assertEqual(description["container"], "fev1")
        self.assertEqual(description["name"], "t")


if __name__ == "__main__":
    unittest.main()
