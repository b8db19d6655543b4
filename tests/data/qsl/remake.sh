#!/bin/sh
# Remakes the reference pictures of the QSL cards in this folder from the
# current drawing code. Run on purpose only, after checking the change by eye.
# Usage: remake.sh <build folder>
set -e
here=$(cd "$(dirname "$0")" && pwd)
NUBRIX_REMAKE_QSL_REFERENCES="$here" QT_QPA_PLATFORM=offscreen \
  "${1:?build folder}/tests/qsl/test_qsl" --gtest_filter='QslReference*'
