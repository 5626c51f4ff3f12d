#!/usr/bin/env bash
# Renders the committed PNGs (and the Windows icon) from their SVG sources.
# Only needed after editing an SVG; the build uses the committed files.
# Needs librsvg2-bin and imagemagick.
set -euo pipefail
cd "$(dirname "$0")"
rsvg-convert -w 117 -h 48 -f png -o veltra-logo-white-48.png veltra-logo-white-48.svg
rsvg-convert -w 48 -h 48 -f png -o remove-48.png remove-48.svg
rsvg-convert -w 48 -h 48 -f png -o orvikdemo-48.png orvikdemo-48.svg
convert orvikdemo-48.png -define icon:auto-resize=48 orvikdemo.ico
