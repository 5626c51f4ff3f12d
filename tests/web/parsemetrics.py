#!/usr/bin/env python3
"""Reads the Prometheus text format on stdin with the official client's
parser and prints every sample as one JSON object: {"name{k=v,...}": value}.
Exits 1 with the parser's error when the text does not parse."""
import json
import sys

from prometheus_client.parser import text_string_to_metric_families


def main():
    samples = {}
    try:
        for family in text_string_to_metric_families(sys.stdin.read()):
            for sample in family.samples:
                labels = ",".join(f"{k}={v}" for k, v in sorted(sample.labels.items()))
                samples[f"{sample.name}{{{labels}}}" if labels else sample.name] = sample.value
    except Exception as error:  # the parser raises ValueError and others
        print(error, file=sys.stderr)
        return 1
    print(json.dumps(samples))
    return 0


if __name__ == "__main__":
    sys.exit(main())
