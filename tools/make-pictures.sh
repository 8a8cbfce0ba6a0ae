#!/usr/bin/env bash
# Redraws the shipped pictures in data/bilder (needs a built MakePictures and ImageMagick).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build}"
version="$(sed -n 's/^project(Zandrovik VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
cmake --build "$build_dir" --target MakePictures
QT_QPA_PLATFORM=offscreen "$build_dir/bin/MakePictures" data "$version"
b=data/bilder
convert "$b/icon-16.png" "$b/icon-32.png" "$b/icon-48.png" "$b/icon-64.png" "$b/icon.ico"
rm "$b"/icon-*.png
