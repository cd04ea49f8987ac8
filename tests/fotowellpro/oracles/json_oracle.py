"""Reference answers from Python's own json module and float repr.

Usage: json_oracle.py MODE INPUT_FILE
INPUT_FILE holds NUL-separated UTF-8 items; one answer per item is written to
standard output, each followed by a NUL byte.

Modes:
  repr     item: 16 hex digits of a double's bits  -> repr(float)
  number   item: a JSON number text                -> repr(json.loads(item))
  dumps    item: a JSON document                   -> compact, spaced,
           pretty-sorted and pretty layouts, separated by NUL bytes
  error    item: a JSON text                       -> "ok", or the failure's
           "line L column C (char P)"
"""
import json
import struct
import sys


def answers(mode, item):
    if mode == "repr":
        return [repr(struct.unpack(">d", bytes.fromhex(item))[0])]
    if mode == "number":
        return [repr(json.loads(item))]
    if mode == "dumps":
        value = json.loads(item)
        return [
            json.dumps(value, separators=(",", ":")),
            json.dumps(value),
            json.dumps(value, indent=4, sort_keys=True),
            json.dumps(value, indent=4),
        ]
    if mode == "error":
        try:
            json.loads(item)
        except json.JSONDecodeError as error:
            return ["line %d column %d (char %d)" % (error.lineno, error.colno, error.pos)]
        return ["ok"]
    raise SystemExit("unknown mode " + mode)


def main():
    mode, path = sys.argv[1], sys.argv[2]
    with open(path, "rb") as stream:
        items = stream.read().split(b"\0")[:-1]
    out = sys.stdout.buffer
    for raw in items:
        for answer in answers(mode, raw.decode("utf-8")):
            out.write(answer.encode("utf-8") + b"\0")


main()
