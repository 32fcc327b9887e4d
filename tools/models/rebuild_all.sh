#!/usr/bin/env bash
# Rebuilds the six embedded models from nothing: synthesises the audio, runs the reference circuits,
# trains the six networks (at most QM_TRAIN_JOBS at a time), exports them to Resources/models/, and
# writes the C++ cross-check fixtures, the report and the plots.
#
#   tools/models/rebuild_all.sh
#
# Environment: QM_TRAIN_JOBS (default 6), QM_TRAIN_MINUTES (minutes per model, index 0 to 5, default
# "34 26 50 40 40 50"), QM_SETTLE_MINUTES (default 45, the second stage, all six at once),
# QM_MODELS_BUILD (scratch folder, default build/models). About 1 h 50 min on 8 cores in all.
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
# Debian's interpreter: it is the one that sees Debian's torch, numpy, scipy and matplotlib.
PYTHON=/usr/bin/python3
JOBS="${QM_TRAIN_JOBS:-6}"
# The clipper models have the hardest knee and get the most time; P1 learns fastest.
read -r -a MINUTES <<< "${QM_TRAIN_MINUTES:-34 26 50 40 40 50}"
SETTLE_MINUTES="${QM_SETTLE_MINUTES:-45}"
export QM_MODELS_BUILD="${QM_MODELS_BUILD:-$ROOT/build/models}"

source "$ROOT/scripts/common.sh"
qm_install_packages gcc python3-torch python3-numpy python3-scipy python3-matplotlib libopenblas0-pthread

LOGS="$QM_MODELS_BUILD/logs"
mkdir -p "$LOGS"

echo "== synthesising audio and running the reference circuits"
"$PYTHON" "$HERE/prepare.py"

# The training logs describe the committed models: a rebuild starts them afresh.
rm -rf "$HERE/reports/training"

echo "== training (up to $JOBS at a time, minutes per model: ${MINUTES[*]})"
TRAINED="$QM_MODELS_BUILD/trained"
export PYTHON HERE LOGS TRAINED
for i in 2 5 1 0 4 3; do
    echo "$i ${MINUTES[$i]}"
done | xargs -P "$JOBS" -L 1 bash -c \
    '"$PYTHON" "$HERE/train.py" "$0" --minutes "$1" --out "$TRAINED" 2>&1 | tee "$LOGS/train$0.log"'

echo "== settling: every model continued for $SETTLE_MINUTES min on contiguous streams, state carried over"
# Segments of a fifth of a second never show the state after a long held offset; without this stage a
# network can latch there instead of coming to rest. The loud bursts and sweeps carry most of the
# pre-emphasised energy of any material they occur in, the rest term weighs the silence after a hold, and
# the rest-decay term keeps the network's slowest mode at rest as fast as the circuits'.
export SETTLE_MINUTES
for i in 2 5 1 0 4 3; do
    echo "$i"
done | xargs -P 6 -L 1 bash -c '"$PYTHON" "$HERE/train.py" "$0" --resume --stateful --dc-holds 240 \
    --loud-noise 60 --rest-weight 0.03 --rest-floor 1e-6 --rest-decay 8 --minutes "$SETTLE_MINUTES" --lr 1e-3 --out "$TRAINED" \
    --log-dir "$HERE/reports/training/continued-stateful" 2>&1 | tee "$LOGS/stateful$0.log"'

# Trained models land beside the build first (each run keeps its best so far there) and replace the
# committed ones only when all six are done.
cp "$TRAINED"/{t,p1,p2,t_overdrive,p1_overdrive,p2_overdrive}.json "$ROOT/Resources/models/"

echo "== fixtures, report and plots"
"$PYTHON" "$HERE/fixtures.py"
"$PYTHON" "$HERE/report.py"
"$PYTHON" "$HERE/plots.py" --models "$ROOT/Resources/models"
echo "== done: Resources/models/*.json, tests/model/fixtures/embedded/, tools/models/reports/, tools/models/plots/"
