#!/usr/bin/env python3
"""Independent oracle of the personal-data sync's canonical JSON text and content etag.

Reads one JSON text per line from standard input and answers, per line, the hexadecimal bytes of its
canonical text, a space and its etag. Integers and floats stay apart because json.loads keeps them apart.
"""
import hashlib
import json
import math
import sys
import unicodedata


def write(value, out):
    if value is None:
        out.append("null")
    elif value is True:
        out.append("true")
    elif value is False:
        out.append("false")
    elif isinstance(value, int):
        out.append(str(value))
    elif isinstance(value, float):
        if not math.isfinite(value):
            raise ValueError("non-finite number")
        if value.is_integer() and abs(value) < 1e16:
            out.append("%.1f" % value)
        else:
            out.append(repr(value))
    elif isinstance(value, str):
        out.append(json.dumps(value, ensure_ascii=False))
    elif isinstance(value, list):
        out.append("[")
        for index, element in enumerate(value):
            if index:
                out.append(", ")
            write(element, out)
        out.append("]")
    elif isinstance(value, dict):
        out.append("{")
        keys = sorted(value, key=lambda key: unicodedata.normalize("NFC", key).encode("utf-8"))
        for index, key in enumerate(keys):
            if index:
                out.append(", ")
            out.append(json.dumps(key, ensure_ascii=False))
            out.append(": ")
            write(value[key], out)
        out.append("}")
    else:
        raise TypeError(type(value).__name__)


def main():
    for line in sys.stdin.buffer:
        line = line.rstrip(b"\n")
        if not line:
            continue
        out = []
        write(json.loads(line.decode("utf-8")), out)
        text = "".join(out).encode("utf-8")
        print(text.hex(), hashlib.sha256(text).hexdigest()[:16], flush=True)


if __name__ == "__main__":
    main()
