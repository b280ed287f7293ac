"""Running uci_probe on configuration files, and its readings in a short
text form for tables."""

import json
import os
import subprocess
import tempfile


def read(probe, texts, strict):
    """PROBE's reading of each of TEXTS (bytes), in order: dicts as the
    probe prints them, strings being bytes mapped to characters one to one."""
    with tempfile.TemporaryDirectory(prefix="uci-probe-") as top:
        config, saved = os.path.join(top, "config"), os.path.join(top, "saved")
        os.mkdir(config)
        os.mkdir(saved)
        names = []
        for i, text in enumerate(texts):
            names.append(f"case{i:05d}")
            with open(os.path.join(config, names[-1]), "wb") as f:
                f.write(text)
        done = subprocess.run([probe, config, saved, "strict" if strict else "lenient", *names],
                              capture_output=True, check=True, timeout=120)
    readings = [json.loads(line) for line in done.stdout.decode("ascii").splitlines()]
    if [reading["package"] for reading in readings] != names:
        raise AssertionError(f"{probe} read {len(readings)} of {len(names)} files")
    return readings


def describe(reading):
    """TYPE NAME{OPTION='value' LIST=['a','b']} per section, separated by
    blanks, an anonymous section's name after '@'; a failed load as the
    library's text of its error, or its status."""
    if reading["status"] != 0:
        return reading.get("error", f"status {reading['status']}")
    sections = []
    for section in reading["sections"]:
        options = []
        for name, value in section["options"]:
            if isinstance(value, list):
                options.append(f"{name}=[" + ",".join(f"'{item}'" for item in value) + "]")
            else:
                options.append(f"{name}='{value}'")
        name = ("@" if section["anonymous"] else "") + section["name"]
        sections.append(f"{section['type']} {name}{{{' '.join(options)}}}")
    return " ".join(sections)
