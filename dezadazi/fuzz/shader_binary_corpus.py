#!/usr/bin/env python3
"""Writes the fuzz corpus of the shader binary reader: single-program and
permutation binaries from the generator kept with the tests.

    shader_binary_corpus.py FOLDER
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from shader_binary_writer import shader_binary  # noqa: E402

VERTEX = {"hash": 5, "code": "attribute vec4 position; void main () { gl_Position = position; }"}
RED = {"hash": 9, "code": "void main () { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }"}
GREEN = {"hash": 3, "code": "void main () { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }"}

DESCRIPTIONS = {
    "single": {"attributes": ["position", "color"], "vertex": [VERTEX], "fragment": [RED],
               "uniforms": [{"name": "tint", "type": 1, "value": [1, 0, 0, 1]}, {"name": "s", "type": 8},
                            {"name": "m", "type": 11, "value": list(range(16))}, {"name": "f", "type": 2}]},
    "none": {"program_count": 0, "vertex": [VERTEX], "fragment": [GREEN]},
    "permutation": {"attributes": ["position"], "vertex": [VERTEX], "fragment": [RED, GREEN],
                    "features": [{"name": "glow"}, {"name": "mode", "options": ["a", "b", "c"], "default": 1}],
                    "programs": [{"vertex": 5, "fragment": 9, "state": {"glow": 0}},
                                 {"vertex": 5, "fragment": 3, "state": {"glow": 1, "mode": 2}}]},
}


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, description in DESCRIPTIONS.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(shader_binary(description))


if __name__ == "__main__":
    sys.exit(main())
